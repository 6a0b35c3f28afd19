// The door's command line: options first, then the command tail as a BBS has always passed it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pegola::control {

// The caller's character set as the sysop asks for it; detect decides per visit.
enum class CharsetChoice { cp437, utf8, detect };

// Telnet on the caller's line: as the kind of line has it (on for a socket), or as asked.
enum class TelnetChoice { by_line, on, off };

struct CommandOptions {
    // -d PATH: this drop file instead of the configuration's fourth line.
    std::optional<std::string> drop_file;
    // --stdio: the caller is on standard input and output, whatever the drop file says of the port.
    bool stdio = false;
    // --connect HOST:PORT: the door connects to the BBS, and that connection is the caller's line.
    std::optional<std::string> connect;
    // -C DIR: the door's folder, entered before anything is read.
    std::optional<std::string> folder;
    // --log FILE: the one-line reports for the sysop go to this file instead of standard error.
    std::optional<std::string> log_file;
    // --check: the door shows whoever is on the line how it was started, and plays nothing.
    bool check = false;

    TelnetChoice telnet = TelnetChoice::by_line;
    CharsetChoice charset = CharsetChoice::cp437;
    // What follows the options, word for word: the configuration path or LOCAL.
    std::vector<std::string> tail_words;

    // Whether the options name the caller's line themselves, whatever the drop file says of it.
    bool name_the_line() const { return stdio || connect.has_value(); }
};

enum class CommandAction { visit, help, version, refuse };

struct ParsedCommand {
    CommandAction action = CommandAction::visit;
    CommandOptions options;
    // For refuse: one line saying what is wrong, with the usage.
    std::string problem;
};

// Reads the arguments (the program's name left out). Options end at the first word that does not
// start with '-', or after "--". charset_variable is PEGOLA_CHARSET's value, if set; the option wins.
ParsedCommand parse_command(const std::vector<std::string>& arguments,
                            const std::optional<std::string>& charset_variable);

// The text of --help, ending in a line end.
std::string usage_text();

// The text of --version, ending in a line end.
std::string version_line();

} // namespace pegola::control
