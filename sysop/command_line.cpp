/*
 * Turns the argument list into one SysopCommand and builds the two usage texts. The option table
 * first splits options from words; parse_sysop_command then checks the first word against the
 * subcommand list and settles the action. A refusal comes back as a value like any other outcome,
 * since nothing here prints or ends the program. Both usage texts draw on the subcommand list that
 * parsing consults.
 */
#include "sysop/command_line.h"

#include <string_view>

#include "core/option_table.h"
#include "core/shown_text.h"
#include "sysop/subcommands.h"

namespace pegola::sysop {

namespace {

constexpr const char* usage_line =
    "usage: pegola-sysop [--folder DIR] SUBCOMMAND [WORD]... (pegola-sysop --help lists them)";

// The ids tie sysop_options to the switch in parse_sysop_command, where they come back as
// given.id: a new option needs its row there and its case here.
enum Name : int { folder, help, version };

using enum core::OptionValue;
using enum core::OptionPlace;

// pegola-sysop's own options, in the order --help lists them. --folder and --help are taken after the
// subcommand's name too; any other option there is the subcommand's.
constexpr core::Option sysop_options[] = {
    {folder, '\0', "folder", not_empty, "DIR", "the door's folder",
     "the door's folder (the working directory without it)", anywhere},
    {help, 'h', "help", none, "", "", "show this text, or a subcommand's own, and end", anywhere},
    {version, '\0', "version", none, "", "", "show the version and end", before_words},
};

// Starts from a fresh command, so a refusal carries no subcommand, folder or words read before the
// problem was found.
SysopCommand refused(std::string problem)
{
    SysopCommand command;
    command.action = CommandAction::refuse;
    command.problem = std::move(problem) + "; " + usage_line;
    return command;
}

} // namespace

std::string shown(const std::string& word) { return core::shown_in_report(word, std::string::npos); }

SysopCommand parse_sysop_command(const std::vector<std::string>& arguments)
{
    // The whole of an unknown word is shown, as every report of the tool shows a word.
    const core::ReadArguments read = core::read_arguments(sysop_options, arguments, std::string::npos);
    SysopCommand command;
    // The subcommand's name came before whatever the table found wrong after it.
    if (!read.words.empty()) {
        if (!subcommand_named(read.words.front())) return refused("no subcommand '" + shown(read.words.front()) + "'");
        command.subcommand = read.words.front();
        // The name itself is dropped: "watch 3" leaves subcommand "watch" and arguments {"3"}.
        command.arguments.assign(read.words.begin() + 1, read.words.end());
    }
    if (!read.problem.empty()) return refused(read.problem);
    bool asked_help = false;
    bool asked_version = false;
    for (const core::GivenOption& given : read.options) {
        switch (given.id) {
        case folder: command.folder = given.value; break;
        case help: asked_help = true; break;
        case version: asked_version = true; break;
        }
    }
    // Decided after the loop, so the order of the options does not matter: help wins over version,
    // and either one lifts the need for a subcommand. A subcommand already read stays in the
    // command beside the help action.
    if (asked_help) command.action = CommandAction::help;
    else if (asked_version) command.action = CommandAction::version;
    else if (command.subcommand.empty()) return refused("a subcommand is needed");
    return command;
}

std::string subcommand_usage_text(const std::string& name)
{
    const Subcommand* subcommand = subcommand_named(name);
    if (!subcommand) return sysop_usage_text();
    std::string text = "Usage: pegola-sysop [--folder DIR] " + std::string(subcommand->name);
    if (!subcommand->synopsis.empty()) text += " " + std::string(subcommand->synopsis);
    text += "\n" + std::string(subcommand->summary) + "\n";
    // The details are added as they stand and must bring their own line ends, unlike the summary.
    if (!subcommand->details.empty()) text += "\n" + std::string(subcommand->details);
    return text;
}

std::string sysop_usage_text()
{
    std::string text = "Usage: pegola-sysop [--folder DIR] SUBCOMMAND [WORD]...\n"
                       "The sysop's tool for the doors running in one door's folder.\n"
                       "\n"
                       "Subcommands:\n";
    for (const Subcommand& subcommand : subcommands()) {
        std::string left = "  " + std::string(subcommand.name);
        if (!subcommand.synopsis.empty()) left += " " + std::string(subcommand.synopsis);
        // Summaries start at column 24. "  watch" has 7 characters and gets 17 blanks; a left part
        // of 24 or more has no blank to spare, so its summary goes on the next line, indented by
        // 24.
        if (left.size() < 24) left.resize(24, ' ');
        else left += "\n" + std::string(24, ' ');
        text += left + std::string(subcommand.summary) + "\n";
    }
    // The exit statuses are typed out in this text, so a change to sysop_status has to be made
    // here as well.
    text += "\n"
            "Options:\n" +
            core::options_help(sysop_options) +
            "\n"
            "Every running door serves its console on a Unix socket in its folder, PEGOLA-node3.sock for node 3;\n"
            "only the BBS's user (the door's own) and root may attach. To send node 3's caller back to the BBS:\n"
            "pegola-sysop watch 3, then F10 (nothing is saved); Ctrl-] leaves the visit as it was.\n"
            "\n"
            "Exit status: 0 done; 1 a failure, said on standard error; 64 the command line was not understood.\n";
    return text;
}

} // namespace pegola::sysop
