/*
 * Turns the program's words into one SysopCommand and builds the usage texts. parse_sysop_command
 * makes a single pass from left to right, and whether a subcommand has been seen yet decides if
 * most options are the program's or are handed on. Problems come back as a refuse action instead
 * of being printed, so the caller does the reporting. The usage texts are built from the same
 * subcommand table that the parser checks names against.
 */
#include "sysop/command_line.h"

#include <string_view>

#include "sysop/subcommands.h"

namespace pegola::sysop {

namespace {

constexpr const char* usage_line =
    "usage: pegola-sysop [--folder DIR] SUBCOMMAND [WORD]... (pegola-sysop --help lists them)";

// The text has neither the program's name nor a line end, since say adds both.
SysopCommand refused(std::string problem)
{
    SysopCommand command;
    command.action = CommandAction::refuse;
    command.problem = std::move(problem) + "; " + usage_line;
    return command;
}

// True for "--folder" and "--folder=x" but not for "--folders": a longer word must have '=' right
// after the name.
bool names(std::string_view word, std::string_view name)
{
    return word == name ||
           (word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=');
}

} // namespace

std::string shown(const std::string& word)
{
    std::string text(word);
    // Bytes from 128 up are kept. The cast matters where char is signed: those bytes would be
    // negative and count as below 32.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text;
}

SysopCommand parse_sysop_command(const std::vector<std::string>& arguments)
{
    SysopCommand command;
    bool help = false;
    bool version = false;
    bool options_end = false;
    for (std::size_t next = 0; next < arguments.size();) {
        const std::string& word = arguments[next++];
        // A lone "-" is an ordinary word, and so is everything after the first "--".
        const bool option = !options_end && word.size() > 1 && word[0] == '-';
        if (option && word == "--") {
            options_end = true;
            // Before the subcommand, "--" only ends pegola-sysop's options; after it, the subcommand sees it too.
            if (!command.subcommand.empty()) command.arguments.push_back(word);
        } else if (option && names(word, "--folder")) {
            std::string folder;
            // "--folder" has 8 characters, so a value after '=' starts at index 9:
            // "--folder=doors" gives "doors". "--folder=" gives an empty string and is refused, as
            // is "--folder" with no word after it. A repeated option overrides the earlier one.
            if (word.size() > 8) folder = word.substr(9);
            else if (next < arguments.size()) folder = arguments[next++];
            if (folder.empty()) return refused("option --folder needs the door's folder");
            command.folder = folder;
        } else if (option && (word == "--help" || word == "-h")) {
            // Only noted here: the pass goes on, so a subcommand named later is still found and a
            // bad word is still refused.
            help = true;
        } else if (option && word == "--version" && command.subcommand.empty()) {
            version = true;
        } else if (option && command.subcommand.empty()) {
            return refused("unknown option '" + shown(word) + "'");
        } else if (command.subcommand.empty()) {
            // main calls through the result of subcommand_named without a null test, so an unknown
            // name has to stop here.
            if (!subcommand_named(word)) return refused("no subcommand '" + shown(word) + "'");
            command.subcommand = word;
        } else {
            command.arguments.push_back(word);
        }
    }
    // Help wins over version, and neither needs a subcommand.
    if (help) command.action = CommandAction::help;
    else if (version) command.action = CommandAction::version;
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
        // "  help [SUBCOMMAND]" has 19 characters and is padded to 24; a left part of 24 or more
        // sends its summary to the next line, indented to the same column.
        if (left.size() < 24) left.resize(24, ' ');
        else left += "\n" + std::string(24, ' ');
        text += left + std::string(subcommand.summary) + "\n";
    }
    text += "\n"
            "Options:\n"
            "  --folder DIR          the door's folder (the working directory without it)\n"
            "  --help                show this text, or a subcommand's own, and end\n"
            "  --version             show the version and end\n"
            "\n"
            "Every running door serves its console on a Unix socket in its folder, PEGOLA-node3.sock for node 3;\n"
            "only the BBS's user (the door's own) and root may attach. To send node 3's caller back to the BBS:\n"
            "pegola-sysop watch 3, then F10 (nothing is saved); Ctrl-] leaves the visit as it was.\n"
            "\n"
            "Exit status: 0 done; 1 a failure, said on standard error; 64 the command line was not understood.\n";
    return text;
}

} // namespace pegola::sysop
