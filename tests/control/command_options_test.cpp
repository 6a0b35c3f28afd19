/*
 * Checks how the words of a command line, together with the value of a charset variable, become a
 * ParsedCommand. Two tables run through parse_command: one of accepted commands, compared option
 * by option and then through command_tail, and one of refused commands, whose problem must be a
 * single short line naming the culprit. Further tests cover options that take a value, help and
 * version, which replace the visit, and the usage text. Options are read from the front up to the
 * first word that is not one, or up to --, and what follows is kept as the tail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/control/command_options.h"
#include "door/control/start_up.h"

namespace pegola::control {
namespace {

using Words = std::vector<std::string>;

// One command that must lead to a visit, with the full set of options expected from it, so that an
// option which disturbs another one shows up as well.
struct AcceptedCase {
    const char* label;
    Words arguments;
    // Empty means the variable is not set, which differs from set to an empty string, although the
    // table expects cp437 from both.
    std::optional<std::string> charset_variable;
    std::optional<std::string> drop_file;
    bool stdio;
    TelnetChoice telnet;
    CharsetChoice charset;
    const char* tail; // the command tail the words after the options make
};

TEST(CommandOptions, OptionsComeFirstAndTheRestIsTheTailAsItWas)
{
    using enum CharsetChoice;
    using enum TelnetChoice;
    // Later words replace earlier ones: "-d a -d b" leaves b, and --no-telnet followed by --telnet
    // leaves on. The charset option goes before the variable so completely that "ebcdic" in the
    // variable is no error once --charset is given. A word with leading blanks, a lone - and
    // whatever follows the first tail word all count as tail, even when they look like options.
    const AcceptedCase cases[] = {
        {"no options", {"/bbs/Pegola.cfg"}, {}, {}, false, by_line, cp437, "/bbs/Pegola.cfg"},
        {"a path of several words",
         {"/bbs/my", "doors/Pegola.cfg"},
         {},
         {},
         false,
         by_line,
         cp437,
         "/bbs/my doors/Pegola.cfg"},
        {"local", {"local"}, {}, {}, false, by_line, cp437, "local"},
        {"blanks in front stay in the tail", {"  LOCAL"}, {}, {}, false, by_line, cp437, "  LOCAL"},
        {"an empty tail", {}, {}, {}, false, by_line, cp437, ""},
        {"options and an empty tail", {"--stdio"}, {}, {}, true, by_line, cp437, ""},
        {"-d",
         {"-d", "/bbs/node3/door32.sys", "/bbs/Pegola.cfg"},
         {},
         "/bbs/node3/door32.sys",
         false,
         by_line,
         cp437,
         "/bbs/Pegola.cfg"},
        {"--drop-file", {"--drop-file", "n3/DOOR32.SYS", "cfg"}, {}, "n3/DOOR32.SYS", false, by_line, cp437, "cfg"},
        {"--drop-file=", {"--drop-file=n3/door32.sys", "cfg"}, {}, "n3/door32.sys", false, by_line, cp437, "cfg"},
        {"a drop file path with a blank",
         {"-d", "/bbs/node 3/door32.sys", "cfg"},
         {},
         "/bbs/node 3/door32.sys",
         false,
         by_line,
         cp437,
         "cfg"},
        {"the last -d wins", {"-d", "a", "-d", "b", "cfg"}, {}, "b", false, by_line, cp437, "cfg"},
        {"every option",
         {"--stdio", "--telnet", "--charset", "utf-8", "-d", "x", "cfg"},
         {},
         "x",
         true,
         on,
         utf8,
         "cfg"},
        {"--no-telnet", {"--no-telnet", "cfg"}, {}, {}, false, off, cp437, "cfg"},
        {"the last telnet word wins", {"--no-telnet", "--telnet", "cfg"}, {}, {}, false, on, cp437, "cfg"},
        {"--charset=auto", {"--charset=auto", "cfg"}, {}, {}, false, by_line, detect, "cfg"},
        {"charset names in any case", {"--charset", "UTF8", "cfg"}, {}, {}, false, by_line, utf8, "cfg"},
        {"--charset cp437", {"--charset", "cp437", "cfg"}, {}, {}, false, by_line, cp437, "cfg"},
        {"the variable", {"cfg"}, "utf-8", {}, false, by_line, utf8, "cfg"},
        {"the variable auto", {"cfg"}, "auto", {}, false, by_line, detect, "cfg"},
        {"an empty variable is unset", {"cfg"}, "", {}, false, by_line, cp437, "cfg"},
        {"the option wins over the variable", {"--charset", "cp437", "cfg"}, "utf-8", {}, false, by_line, cp437, "cfg"},
        {"the option wins over a variable it cannot read",
         {"--charset", "auto", "cfg"},
         "ebcdic",
         {},
         false,
         by_line,
         detect,
         "cfg"},
        {"-- ends the options", {"--", "-odd.cfg"}, {}, {}, false, by_line, cp437, "-odd.cfg"},
        {"a lone - is the tail", {"-", "x"}, {}, {}, false, by_line, cp437, "- x"},
        {"options after the path are the tail", {"cfg", "--stdio"}, {}, {}, false, by_line, cp437, "cfg --stdio"},
        {"a word like an option after --", {"--stdio", "--", "--stdio"}, {}, {}, true, by_line, cp437, "--stdio"},
    };
    for (const auto& c : cases) {
        ParsedCommand parsed = parse_command(c.arguments, c.charset_variable);
        // The options of a refused command mean nothing, so the test stops here and prints the
        // problem instead of comparing them.
        ASSERT_EQ(parsed.action, CommandAction::visit) << c.label << ": " << parsed.problem;
        EXPECT_EQ(parsed.options.drop_file, c.drop_file) << c.label;
        EXPECT_EQ(parsed.options.stdio, c.stdio) << c.label;
        EXPECT_EQ(parsed.options.telnet, c.telnet) << c.label;
        EXPECT_EQ(parsed.options.charset, c.charset) << c.label;
        // command_tail joins the words with one blank, so "/bbs/my" and "doors/Pegola.cfg" become
        // a single path again. Blanks inside a word are kept.
        EXPECT_EQ(command_tail(parsed.options.tail_words), c.tail) << c.label;
    }
}

struct RefusedCase {
    const char* label;
    Words arguments;
    std::optional<std::string> charset_variable;
    // A string and not a character pointer, because the case with the huge word builds its
    // expected text at run time.
    std::string named; // what the one line must name
};

TEST(CommandOptions, AWordItCannotReadIsOneLineNamingItAndTheUsage)
{
    const RefusedCase cases[] = {
        {"unknown long option", {"--colour", "cfg"}, {}, "'--colour'"},
        {"unknown short option", {"-x", "cfg"}, {}, "'-x'"},
        {"an option glued to its value", {"-dfile", "cfg"}, {}, "'-dfile'"},
        {"unknown after a good one", {"--stdio", "--bogus"}, {}, "'--bogus'"},
        {"-d without a path", {"-d"}, {}, "-d"},
        {"-d with an empty path", {"-d", "", "cfg"}, {}, "-d"},
        {"--drop-file= empty", {"--drop-file=", "cfg"}, {}, "--drop-file"},
        {"--charset without a value", {"--charset"}, {}, "--charset"},
        {"--charset unknown", {"--charset", "latin1", "cfg"}, {}, "'latin1'"},
        {"--charset= unknown", {"--charset=", "cfg"}, {}, "''"},
        {"the variable unknown", {"cfg"}, "latin1", "PEGOLA_CHARSET='latin1'"},
        {"-C without a folder", {"-C"}, {}, "-C"},
        {"--folder= empty", {"--folder=", "cfg"}, {}, "--folder"},
        {"--log without a file", {"--log"}, {}, "--log"},
        {"--connect without an address", {"--connect"}, {}, "--connect"},
        {"two lines named", {"--stdio", "--connect", "127.0.0.1:2323", "cfg"}, {}, "--stdio and --connect"},
        {"control bytes are shown, not sent", {"--x\n\x1b[2J", "cfg"}, {}, "'--x??[2J'"},
        {"a huge word is shown cut",
         {"--" + std::string(131'000, 'x'), "cfg"},
         {},
         "'--" + std::string(38, 'x') + "...'"},
    };
    for (const auto& c : cases) {
        ParsedCommand parsed = parse_command(c.arguments, c.charset_variable);
        EXPECT_EQ(parsed.action, CommandAction::refuse) << c.label;
        EXPECT_NE(parsed.problem.find(c.named), std::string::npos) << c.label << ": " << parsed.problem;
        EXPECT_NE(parsed.problem.find("usage: pegola [OPTION]... CONFIG-FILE | LOCAL"), std::string::npos) << c.label;
        // The usage summary checked above is part of the same line, so it may not bring a line
        // break of its own.
        EXPECT_EQ(parsed.problem.find('\n'), std::string::npos) << c.label << ": one line";
        EXPECT_LT(parsed.problem.size(), 200u) << c.label;
    }
}

TEST(CommandOptions, TheFolderTheLogAndTheHostToConnectToTakeAValueEach)
{
    // The separate form comes first and the form with an equals sign after it, which also allows
    // blanks in the value, as in "/my doors/pegola".
    ParsedCommand parsed = parse_command({"-C", "/bbs/doors/pegola", "--log", "door.log", "Pegola.cfg"}, {});
    ASSERT_EQ(parsed.action, CommandAction::visit) << parsed.problem;
    // An empty optional is unequal to any string, so this comparison also proves that the option
    // was given.
    EXPECT_EQ(parsed.options.folder, "/bbs/doors/pegola");
    EXPECT_EQ(parsed.options.log_file, "door.log");
    EXPECT_EQ(command_tail(parsed.options.tail_words), "Pegola.cfg");
    parsed = parse_command({"--folder=/my doors/pegola", "--log=/var/log/pegola.log", "cfg"}, {});
    EXPECT_EQ(parsed.options.folder, "/my doors/pegola");
    EXPECT_EQ(parsed.options.log_file, "/var/log/pegola.log");
    EXPECT_FALSE(parse_command({"cfg"}, {}).options.folder) << "no folder: the working directory";
    parsed = parse_command({"--connect=127.0.0.1:7000", "cfg"}, {});
    EXPECT_EQ(parsed.options.connect, "127.0.0.1:7000");
    EXPECT_TRUE(parsed.options.name_the_line());
}

TEST(CommandOptions, HelpAndVersionDoOnlyThat)
{
    EXPECT_EQ(parse_command({"--help"}, {}).action, CommandAction::help);
    EXPECT_EQ(parse_command({"--stdio", "--help", "cfg"}, {}).action, CommandAction::help);
    // "latin1" in the variable refuses an ordinary visit, but a user with a bad setting must still
    // be able to read the help.
    EXPECT_EQ(parse_command({"--help"}, "latin1").action, CommandAction::help) << "the variable is not read";
    EXPECT_EQ(parse_command({"--version"}, {}).action, CommandAction::version);
    // Help is chosen even though --version comes first, so the scan may not stop at the first of
    // the two.
    EXPECT_EQ(parse_command({"--version", "--help"}, {}).action, CommandAction::help);
    EXPECT_EQ(parse_command({"cfg", "--help"}, {}).action, CommandAction::visit) << "after the path, it is the tail";
    EXPECT_EQ(version_line(), "PEGOLA Version # 1.2\n");
}

TEST(CommandOptions, TheUsageListsEveryOptionAndExitStatus)
{
    const std::string usage = usage_text();
    for (const char* option : {"-C, --folder DIR", "--log FILE", "--connect HOST:PORT", "PEGOLA.log",
                               "-d, --drop-file PATH", "--stdio", "--telnet", "--no-telnet", "--charset SET", "cp437",
                               "utf-8", "auto", "PEGOLA_CHARSET", "--help", "--version", "LOCAL"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Number and first words are searched together, so a status that changes places with another
    // in the text is noticed.
    for (const char* status : {"0 the visit ended", "1 a failure", "2 a failure", "3 the caller's line", "64 the"})
        EXPECT_NE(usage.find(status), std::string::npos) << status;
    EXPECT_EQ(usage.back(), '\n');
}

} // namespace
} // namespace pegola::control
