/*
 * Checks how the words of a pegola-sysop command line become a SysopCommand: the action, the
 * folder, the subcommand and the words left for it. Two tests run tables of cases through
 * parse_sysop_command, one with lines it accepts and one with lines it refuses, where the problem
 * text is what counts. The third test holds the usage texts against the table that subcommands()
 * gives. No case runs the subcommand it names, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysop/command_line.h"
#include "sysop/subcommands.h"

namespace pegola::sysop {
namespace {

using Words = std::vector<std::string>;

struct AcceptedCase {
    const char* label;
    Words arguments;
    CommandAction action;
    const char* folder;
    const char* subcommand;
    // What is left for the subcommand once the door's own options are taken out: "help --folder
    // /bbs help" gives folder "/bbs", subcommand "help" and the single word "help". After "--"
    // nothing is taken out, so a later "--folder" stays in this list.
    Words subcommand_words;
};

TEST(SysopCommandLine, FolderAndHelpAreTakenOnEitherSideOfTheSubcommand)
{
    using enum CommandAction;
    const AcceptedCase cases[] = {
        {"a subcommand alone", {"help"}, run, ".", "help", {}},
        {"its words", {"help", "help"}, run, ".", "help", {"help"}},
        {"--folder first", {"--folder", "/bbs/doors/pegola", "help"}, run, "/bbs/doors/pegola", "help", {}},
        {"--folder=", {"--folder=/bbs/doors", "help"}, run, "/bbs/doors", "help", {}},
        {"--folder after the subcommand", {"help", "--folder", "/bbs", "help"}, run, "/bbs", "help", {"help"}},
        {"a folder named like an option", {"--folder", "--help", "help"}, run, "--help", "help", {}},
        {"other options after the subcommand are its own",
         {"help", "--format=json"},
         run,
         ".",
         "help",
         {"--format=json"}},
        {"-- before the subcommand ends the options", {"--", "help"}, run, ".", "help", {}},
        {"-- after it is passed on", {"help", "--", "--folder"}, run, ".", "help", {"--", "--folder"}},
        {"--help alone", {"--help"}, help, ".", "", {}},
        {"-h", {"-h"}, help, ".", "", {}},
        {"a subcommand's --help", {"help", "--help"}, help, ".", "help", {}},
        {"--version", {"--version"}, version, ".", "", {}},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.label);
        const SysopCommand command = parse_sysop_command(c.arguments);
        EXPECT_EQ(command.action, c.action) << command.problem;
        EXPECT_EQ(command.folder, c.folder);
        EXPECT_EQ(command.subcommand, c.subcommand);
        EXPECT_EQ(command.arguments, c.subcommand_words);
    }
}

TEST(SysopCommandLine, WhatIsNotUnderstoodIsSaidInOneLineWithTheUsage)
{
    // The last case carries an escape byte: it must come back as '?', so that a mistyped word
    // cannot send control sequences to the terminal that shows the problem.
    const struct {
        Words arguments;
        const char* problem_starts;
    } cases[] = {
        {{}, "a subcommand is needed"},
        {{"--folder", "/bbs"}, "a subcommand is needed"},
        {{"--folder"}, "option --folder needs the door's folder"},
        {{"--folder="}, "option --folder needs the door's folder"},
        {{"--colour", "help"}, "unknown option '--colour'"},
        {{"spy", "3"}, "no subcommand 'spy'"},
        {{"sp\x1b[2Jy"}, "no subcommand 'sp?[2Jy'"},
    };
    for (const auto& c : cases) {
        const SysopCommand command = parse_sysop_command(c.arguments);
        EXPECT_EQ(command.action, CommandAction::refuse);
        // Searching backwards from position 0 can match only at the start, so 0 means that the
        // problem begins with these words.
        EXPECT_EQ(command.problem.rfind(c.problem_starts, 0), 0u) << command.problem;
        EXPECT_NE(command.problem.find("usage: pegola-sysop"), std::string::npos);
        EXPECT_EQ(command.problem.find('\n'), std::string::npos);
    }
}

TEST(SysopCommandLine, TheHelpListsEverySubcommandWithItsSummary)
{
    const std::string usage = sysop_usage_text();
    for (const Subcommand& subcommand : subcommands()) {
        // The two leading blanks tie the match to an indented entry, so a name that merely occurs
        // inside a sentence of the usage does not count.
        EXPECT_NE(usage.find("  " + std::string(subcommand.name)), std::string::npos) << subcommand.name;
        EXPECT_NE(usage.find(subcommand.summary), std::string::npos) << subcommand.name;
        EXPECT_NE(subcommand_usage_text(std::string(subcommand.name)).find(subcommand.summary), std::string::npos);
    }
}

} // namespace
} // namespace pegola::sysop
