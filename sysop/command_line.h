// pegola-sysop's command line: options that hold for every subcommand, the subcommand, and its own words.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pegola::sysop {

enum class CommandAction { run, help, version, refuse };

struct SysopCommand {
    CommandAction action = CommandAction::run;
    // --folder DIR: the door's folder, where the nodes' consoles are; the working directory without it.
    std::filesystem::path folder = ".";
    // Empty only for help and version without a subcommand.
    std::string subcommand;
    // The words after the subcommand's name, --folder taken out; the subcommand reads them.
    std::vector<std::string> arguments;
    // For refuse: one line saying what is wrong, with the usage.
    std::string problem;
};

// Reads the arguments (the program's name left out). --folder and --help are taken before and after the
// subcommand's name; other options before it are refused, after it they are the subcommand's.
SysopCommand parse_sysop_command(const std::vector<std::string>& arguments);

// The text of --help, ending in a line end: the subcommands, the options and who may attach.
std::string sysop_usage_text();
// What one subcommand takes and does, for "pegola-sysop help SUBCOMMAND" and "SUBCOMMAND --help".
std::string subcommand_usage_text(const std::string& name);

// A word as a report shows it: control bytes would break its one line, or move a terminal's cursor.
std::string shown(const std::string& word);

} // namespace pegola::sysop
