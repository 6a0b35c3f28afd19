/*
 * Reads the door's command line into a ParsedCommand and writes the --help and --version texts.
 * One table, door_options, drives both the reading of arguments and the option rows of the help,
 * so the two agree. parse_command takes the options the table reader recognised, applies them in
 * order, then checks what only the whole set can show, and last lets PEGOLA_CHARSET fill in a
 * character set no option gave. Whatever is refused leaves through one helper, which adds the
 * usage to the problem.
 */
#include "door/control/command_options.h"

#include <string_view>

#include "core/option_table.h"
#include "door/base/capitals.h"
#include "door/base/door_state.h"
#include "door/base/report_text.h"

namespace pegola::control {

namespace {

constexpr const char* usage_line = "usage: pegola [OPTION]... CONFIG-FILE | LOCAL (pegola --help lists the options)";

// Each value ties a row of door_options to its case in parse_command. A new option needs all
// three: without the case it would be accepted and listed in the help, yet have no effect.
enum Name : int { folder, drop_file, stdio, connect, telnet, no_telnet, charset, log, check, help, version };

using enum core::OptionValue;

// The door's options in the order --help lists them.
constexpr core::Option door_options[] = {
    {folder, 'C', "folder", not_empty, "DIR", "the door's folder",
     "the door's folder: entered before anything is read, so that the\n"
     "configuration, the drop file and --log given as relative paths\n"
     "are found in DIR, whatever folder the BBS started the door in"},
    {drop_file, 'd', "drop-file", not_empty, "PATH", "the drop file's path",
     "read this drop file instead of the one the configuration names\n"
     "(a file named DOOR32.SYS in any letter case is read as DOOR32.SYS)"},
    {stdio, '\0', "stdio", none, "", "",
     "the caller is on standard input and output, whatever the drop file\n"
     "says of the port; no sysop console is drawn (DOOR32.SYS comm type 2\n"
     "with handle -1 means the same)"},
    {connect, '\0', "connect", not_empty, "HOST:PORT", "HOST:PORT",
     "connect to the BBS at HOST:PORT (a name, an address, [IPv6]) and\n"
     "serve the caller on that connection, whatever the drop file says\n"
     "of the port; telnet off unless --telnet is given"},
    {telnet, '\0', "telnet", none, "", "", "speak telnet on the caller's line (the default on a socket only)"},
    {no_telnet, '\0', "no-telnet", none, "", "", "do not speak telnet, even on a socket"},
    // An empty set is named in the refusal like any other that is not one.
    {charset, '\0', "charset", any, "SET", "cp437, utf-8 or auto",
     "the caller's character set: cp437 (the default), utf-8, or auto to\n"
     "ask the caller's terminal; PEGOLA_CHARSET does the same, the option wins"},
    {log, '\0', "log", not_empty, "FILE", "the log file's path",
     "write the one-line reports for the sysop to FILE, not to standard\n"
     "error (when standard error is the caller's line, they go to\n"
     "PEGOLA.log in the door's folder unless --log names a file)"},
    {check, '\0', "check", none, "", "",
     "started as the BBS starts a visit, play nothing and change no file:\n"
     "show on the caller's line what the door was given (descriptors,\n"
     "drop file, telnet, character set, files) and what to mend, then\n"
     "wait for ENTER; status 0, or 3 with the report on standard error\n"
     "when there is no line to show it on"},
    {help, 'h', "help", none, "", "", "show this text and end"},
    {version, '\0', "version", none, "", "", "show the version and end"},
};

// Takes the names in any letter case, and "utf8" without the hyphen too. An empty name matches
// none and gives nullopt, which both callers turn into a refusal.
std::optional<CharsetChoice> charset_named(std::string_view name)
{
    if (same_ignoring_case(name, "cp437")) return CharsetChoice::cp437;
    if (same_ignoring_case(name, "utf-8") || same_ignoring_case(name, "utf8")) return CharsetChoice::utf8;
    if (same_ignoring_case(name, "auto")) return CharsetChoice::detect;
    return std::nullopt;
}

std::string shown(std::string_view word) { return shown_in_report(word); }

// Starts from a fresh ParsedCommand, so options already read are dropped: a refusal carries its
// problem and default options only.
ParsedCommand refused(std::string problem)
{
    ParsedCommand parsed;
    parsed.action = CommandAction::refuse;
    parsed.problem = std::move(problem) + "; " + usage_line;
    return parsed;
}

} // namespace

ParsedCommand parse_command(const std::vector<std::string>& arguments,
                            const std::optional<std::string>& charset_variable)
{
    // A lone "-" and anything not starting with '-' begin the tail, blanks in front included, as the tail has
    // always been taken: no option of the door is taken after it.
    const core::ReadArguments read = core::read_arguments(door_options, arguments);
    ParsedCommand parsed;
    CommandOptions& options = parsed.options;
    // Help and version are only noted during the loop, because a later mistake still has to win:
    // --help followed by --charset=latin1 is refused, not answered with the help.
    bool asked_help = false;
    bool asked_version = false;
    // Kept apart from options.charset because cp437 is also the default: without it, an explicit
    // --charset cp437 could not be told from no option, and PEGOLA_CHARSET would override it.
    bool charset_given = false;
    // In the order given, so that what is wrong first is said, whether the table or the door finds it.
    for (const core::GivenOption& given : read.options) {
        switch (given.id) {
        // An option given twice simply overwrites, so the last one counts; likewise --telnet
        // --no-telnet ends as off.
        case folder: options.folder = given.value; break;
        case drop_file: options.drop_file = given.value; break;
        case stdio: options.stdio = true; break;
        case connect: options.connect = given.value; break;
        case telnet: options.telnet = TelnetChoice::on; break;
        case no_telnet: options.telnet = TelnetChoice::off; break;
        case charset: {
            auto named = charset_named(given.value);
            if (!named) return refused("option --charset: '" + shown(given.value) + "' is not cp437, utf-8 or auto");
            options.charset = *named;
            charset_given = true;
            break;
        }
        case log: options.log_file = given.value; break;
        case check: options.check = true; break;
        case help: asked_help = true; break;
        case version: asked_version = true; break;
        }
    }
    // Comes after the loop, so a bad --charset value among the options read is reported ahead of
    // the table reader's own problem.
    if (!read.problem.empty()) return refused(read.problem);
    options.tail_words = read.words;
    // Tested once all options are in, so their order does not matter, and before help is
    // considered, so --help does not excuse the clash.
    if (options.stdio && options.connect) return refused("options --stdio and --connect name two different lines");

    // Asked for help or the version, the door does only that.
    if (asked_help) parsed.action = CommandAction::help;
    else if (asked_version) parsed.action = CommandAction::version;
    else if (!charset_given && charset_variable && !charset_variable->empty()) {
        // Reached only for a visit, so a bad PEGOLA_CHARSET cannot keep the sysop from --help or
        // --version. A variable that is set but empty counts as not set.
        auto named = charset_named(*charset_variable);
        if (!named) return refused("PEGOLA_CHARSET='" + shown(*charset_variable) + "' is not cp437, utf-8 or auto");
        options.charset = *named;
    }
    // The action is still visit unless help or version was asked for. The words of the tail are
    // passed on unexamined, even if there are none, so whoever runs the visit must check them.
    return parsed;
}

// The option rows come from door_options, in its order, while the text around them is written by
// hand: a changed exit status or socket name has to be changed here as well. The "--" row is added
// separately because it has no entry in the table.
std::string usage_text()
{
    return "Usage: pegola [OPTION]... CONFIG-FILE\n"
           "       pegola [OPTION]... LOCAL\n"
           "Runs one visit of one caller. CONFIG-FILE is the file pegola-setup wrote (its path as typed);\n"
           "LOCAL plays on this terminal as SYSOP. Options come before it; what follows is the command tail.\n"
           "\n" +
           core::options_help(door_options) +
           core::help_row("--", "end of the options, before a configuration path that starts with '-'") +
           "\n"
           "Every visit serves its console to pegola-sysop (watch, F10, who) on a Unix socket in the door's\n"
           "folder, PEGOLA-nodeN.sock for node N; only this user and root may attach.\n"
           "\n"
           "Exit status: 0 the visit ended (--help and --version too); 1 a failure was reported and logged\n"
           "in PEGOLA.Err; 2 a failure could not be handled; 3 the caller's line could not be used;\n"
           "64 the command line was not understood (or -C names a folder that cannot be entered).\n";
}

std::string version_line() { return std::string(game_title) + " " + version_text + "\n"; }

} // namespace pegola::control
