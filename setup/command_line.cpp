#include "setup/command_line.h"

#include "core/option_table.h"
#include "core/shown_text.h"

namespace pegola::setup {

namespace {

constexpr const char* usage_line = "usage: pegola-setup [OPTION]... [league] (pegola-setup --help lists the options)";

enum Name : int { folder, help, version };

using enum core::OptionValue;

constexpr core::Option setup_options[] = {
    {folder, 'C', "folder", not_empty, "DIR", "the door's folder",
     "the door's folder: entered before anything else, so that every file\n"
     "is read and written in DIR, whatever folder setup is started in"},
    {help, 'h', "help", none, "", "", "show this text and end"},
    {version, '\0', "version", none, "", "", "show the version and end"},
};

SetupCommand refused(std::string problem)
{
    SetupCommand command;
    command.action = SetupAction::refuse;
    command.problem = std::move(problem) + "; " + usage_line;
    return command;
}

} // namespace

SetupCommand parse_setup_command(const std::vector<std::string>& arguments)
{
    const core::ReadArguments read = core::read_arguments(setup_options, arguments);
    SetupCommand command;
    bool asked_help = false;
    bool asked_version = false;
    for (const core::GivenOption& given : read.options) {
        switch (given.id) {
        case folder: command.folder = given.value; break;
        case help: asked_help = true; break;
        case version: asked_version = true; break;
        }
    }
    // The first word came before whatever the table found wrong after it.
    if (!read.words.empty() && read.words.front() != "league")
        return refused("unknown word '" + core::shown_in_report(read.words.front()) +
                       "': the one word setup takes is league");
    if (!read.problem.empty()) return refused(read.problem);
    if (read.words.size() > 1)
        return refused("unknown word '" + core::shown_in_report(read.words[1]) +
                       "' after league (options come before it)");

    if (asked_help) command.action = SetupAction::help;
    else if (asked_version) command.action = SetupAction::version;
    else if (!read.words.empty()) command.action = SetupAction::league;
    return command;
}

std::string setup_usage_text()
{
    return "Usage: pegola-setup [OPTION]...\n"
           "       pegola-setup [OPTION]... league\n"
           "Asks which BBS package starts the door and how the door is to run, and writes board.txt and\n"
           "Pegola.cfg in the door's folder, the working directory, with first copies of the player file,\n"
           "the champion file and the instructions for callers where there are none. The answers may come\n"
           "one a line on standard input. With league, it asks for the league's settings instead and writes\n"
           "league.cfg alone.\n"
           "\n" +
           core::options_help(setup_options) + core::help_row("--", "end of the options") +
           "\n"
           "Exit status: 0 every question was answered and every file written (--help and --version too);\n"
           "1 the input ended before every question was answered; 2 a file could not be written;\n"
           "64 the command line was not understood (or -C names a folder that cannot be entered).\n";
}

// The version the project is built as; the door's own title stands beside it, as pegola-sysop shows it.
std::string setup_version_line() { return "pegola-setup (PEGOLA Version # " PEGOLA_VERSION ")\n"; }

} // namespace pegola::setup
