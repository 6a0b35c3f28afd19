// A program's options as one table: the command line is read by it, and --help lists it, so that the two
// (and the manual page, which a test holds to --help) cannot say different things.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pegola::core {

// What follows an option's name.
enum class OptionValue {
    // Nothing: "--stdio". "--stdio=x" is no option of the program.
    none,
    // A value, as the next word ("--charset utf-8") or after '=' ("--charset=utf-8"); an empty one too.
    any,
    // The same, but an empty value is as good as none: a path or an address cannot be empty.
    not_empty,
};

// Where an option is taken.
enum class OptionPlace {
    // Only before the first word that is not an option; after it, the word is the words' own.
    before_words,
    // Also after the first word, for a program whose first word names a subcommand with words of its own.
    anywhere,
};

struct Option {
    // The program's own name for it, an enumerator's value.
    int id;
    // 'C' for -C, '\0' for none. A short option stands alone: "-Cdir" is no option.
    char short_name;
    // "folder" for --folder, empty for none.
    std::string_view long_name;
    OptionValue value;
    // What --help shows after the names: "DIR".
    std::string_view value_name;
    // What a refusal says a missing value should have been: "option -C needs " + needs.
    std::string_view needs;
    // What --help says of it, a line end between its lines.
    std::string_view help;
    OptionPlace place = OptionPlace::before_words;
};

// One option as the command line gave it.
struct GivenOption {
    int id;
    // Empty for an option that takes none.
    std::string value;
};

struct ReadArguments {
    // In the order given: the last of two settles it.
    std::vector<GivenOption> options;
    // The first word that is not an option and every word after it but the options taken there. A "--" after the
    // first word stays among them, as the first word's own.
    std::vector<std::string> words;
    // One line saying what is wrong, empty when nothing is. Reading stops there: options and words hold what came
    // before it, so that a program that checks them in order says the first thing that is wrong.
    std::string problem;
};

// Reads the arguments (the program's name left out) by the table. A word of two bytes or more that starts with '-' is
// an option, unless "--" came first, which ends the options; an unknown one is refused before the first word, and is
// one of the words after it. A value may look like an option: "-C --help" names the folder "--help".
// longest_shown is how much of an unknown word the refusal shows.
ReadArguments read_arguments(std::span<const Option> table, const std::vector<std::string>& arguments,
                             std::size_t longest_shown = 40);

// The table as --help lists it, a line an option: "  -C, --folder DIR      the door's folder ...", its help from the
// 25th column on, its further lines under it.
std::string options_help(std::span<const Option> table);

// One line in that layout for what is no option of the table ("--"): its names, then its help.
std::string help_row(std::string_view names, std::string_view help);

} // namespace pegola::core
