#include "door/control/command_options.h"

#include <string_view>

#include "door/base/capitals.h"
#include "door/base/door_state.h"
#include "door/base/report_text.h"

namespace pegola::control {

namespace {

constexpr const char* usage_line = "usage: pegola [OPTION]... CONFIG-FILE | LOCAL (pegola --help lists the options)";

std::optional<CharsetChoice> charset_named(std::string_view name)
{
    if (same_ignoring_case(name, "cp437")) return CharsetChoice::cp437;
    if (same_ignoring_case(name, "utf-8") || same_ignoring_case(name, "utf8")) return CharsetChoice::utf8;
    if (same_ignoring_case(name, "auto")) return CharsetChoice::detect;
    return std::nullopt;
}

std::string shown(std::string_view word) { return shown_in_report(word); }

ParsedCommand refused(std::string problem)
{
    ParsedCommand parsed;
    parsed.action = CommandAction::refuse;
    parsed.problem = std::move(problem) + "; " + usage_line;
    return parsed;
}

// "--name=value" gives value; "--name value" takes the next word. Empty when neither has one.
std::optional<std::string> value_of(std::string_view word, std::string_view name,
                                    const std::vector<std::string>& arguments, std::size_t& next)
{
    if (word.size() > name.size() && word[name.size()] == '=') return std::string(word.substr(name.size() + 1));
    if (next >= arguments.size()) return std::nullopt;
    return arguments[next++];
}

bool names(std::string_view word, std::string_view name)
{
    return word == name ||
           (word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=');
}

} // namespace

ParsedCommand parse_command(const std::vector<std::string>& arguments,
                            const std::optional<std::string>& charset_variable)
{
    ParsedCommand parsed;
    CommandOptions& options = parsed.options;
    bool help = false;
    bool version = false;
    bool charset_given = false;
    std::size_t next = 0;
    while (next < arguments.size()) {
        const std::string_view word = arguments[next];
        // A lone "-" and anything not starting with '-' begin the tail, blanks in front included,
        // as the tail has always been taken.
        if (word.size() < 2 || word[0] != '-') break;
        ++next;
        if (word == "--") break;
        if (word == "-d" || names(word, "--drop-file")) {
            auto path = value_of(word, word == "-d" ? "-d" : "--drop-file", arguments, next);
            if (!path || path->empty())
                return refused("option " + shown(word.substr(0, word.find('='))) + " needs the drop file's path");
            options.drop_file = *path;
        } else if (word == "-C" || names(word, "--folder")) {
            auto path = value_of(word, word == "-C" ? "-C" : "--folder", arguments, next);
            if (!path || path->empty())
                return refused("option " + shown(word.substr(0, word.find('='))) + " needs the door's folder");
            options.folder = *path;
        } else if (names(word, "--connect")) {
            auto address = value_of(word, "--connect", arguments, next);
            if (!address || address->empty()) return refused("option --connect needs HOST:PORT");
            options.connect = *address;
        } else if (word == "--check") {
            options.check = true;
        } else if (names(word, "--log")) {
            auto path = value_of(word, "--log", arguments, next);
            if (!path || path->empty()) return refused("option --log needs the log file's path");
            options.log_file = *path;
        } else if (names(word, "--charset")) {
            auto name = value_of(word, "--charset", arguments, next);
            if (!name) return refused("option --charset needs cp437, utf-8 or auto");
            auto charset = charset_named(*name);
            if (!charset) return refused("option --charset: '" + shown(*name) + "' is not cp437, utf-8 or auto");
            options.charset = *charset;
            charset_given = true;
        } else if (word == "--stdio") {
            options.stdio = true;
        } else if (word == "--telnet") {
            options.telnet = TelnetChoice::on;
        } else if (word == "--no-telnet") {
            options.telnet = TelnetChoice::off;
        } else if (word == "--help") {
            help = true;
        } else if (word == "--version") {
            version = true;
        } else {
            return refused("unknown option '" + shown(word) + "'");
        }
    }
    options.tail_words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
    if (options.stdio && options.connect) return refused("options --stdio and --connect name two different lines");

    // Asked for help or the version, the door does only that.
    if (help) parsed.action = CommandAction::help;
    else if (version) parsed.action = CommandAction::version;
    else if (!charset_given && charset_variable && !charset_variable->empty()) {
        auto charset = charset_named(*charset_variable);
        if (!charset) return refused("PEGOLA_CHARSET='" + shown(*charset_variable) + "' is not cp437, utf-8 or auto");
        options.charset = *charset;
    }
    return parsed;
}

std::string usage_text()
{
    return "Usage: pegola [OPTION]... CONFIG-FILE\n"
           "       pegola [OPTION]... LOCAL\n"
           "Runs one visit of one caller. CONFIG-FILE is the file pegola-setup wrote (its path as typed);\n"
           "LOCAL plays on this terminal as SYSOP. Options come before it; what follows is the command tail.\n"
           "\n"
           "  -C, --folder DIR      the door's folder: entered before anything is read, so that the\n"
           "                        configuration, the drop file and --log given as relative paths\n"
           "                        are found in DIR, whatever folder the BBS started the door in\n"
           "  -d, --drop-file PATH  read this drop file instead of the one the configuration names\n"
           "                        (a file named DOOR32.SYS in any letter case is read as DOOR32.SYS)\n"
           "      --stdio           the caller is on standard input and output, whatever the drop file\n"
           "                        says of the port; no sysop console is drawn (DOOR32.SYS comm type 2\n"
           "                        with handle -1 means the same)\n"
           "      --connect HOST:PORT  connect to the BBS at HOST:PORT (a name, an address, [IPv6]) and\n"
           "                        serve the caller on that connection, whatever the drop file says\n"
           "                        of the port; telnet off unless --telnet is given\n"
           "      --telnet          speak telnet on the caller's line (the default on a socket only)\n"
           "      --no-telnet       do not speak telnet, even on a socket\n"
           "      --charset SET     the caller's character set: cp437 (the default), utf-8, or auto to\n"
           "                        ask the caller's terminal; PEGOLA_CHARSET does the same, the option wins\n"
           "      --log FILE        write the one-line reports for the sysop to FILE, not to standard\n"
           "                        error (when standard error is the caller's line, they go to\n"
           "                        PEGOLA.log in the door's folder unless --log names a file)\n"
           "      --check           started as the BBS starts a visit, play nothing and change no file:\n"
           "                        show on the caller's line what the door was given (descriptors,\n"
           "                        drop file, telnet, character set, files) and what to mend, then\n"
           "                        wait for ENTER; status 0, or 3 with the report on standard error\n"
           "                        when there is no line to show it on\n"
           "      --help            show this text and end\n"
           "      --version         show the version and end\n"
           "      --                end of the options, before a configuration path that starts with '-'\n"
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
