/*
 * Reads a command line by a table of options and lays the same table out as help text. Reading
 * goes through the arguments once, sorting them into options with their values and plain words;
 * whether a word has been stored yet decides how a later argument with a dash is treated. The
 * first mistake ends the reading, and what was read before it is returned along with the problem.
 */
#include "core/option_table.h"

#include <optional>

#include "core/shown_text.h"

namespace pegola::core {

namespace {

// The column where --help starts an option's text, as GNU programs have it.
constexpr std::size_t help_column = 24;

const Option* long_named(std::span<const Option> table, std::string_view name)
{
    // "--=x" yields an empty name, which would otherwise match the first option that has no long
    // name.
    if (name.empty()) return nullptr;
    for (const Option& option : table)
        if (option.long_name == name) return &option;
    return nullptr;
}

const Option* short_named(std::span<const Option> table, char name)
{
    for (const Option& option : table)
        if (option.short_name != '\0' && option.short_name == name) return &option;
    return nullptr;
}

std::string names_of(const Option& option)
{
    std::string names;
    if (option.short_name != '\0') {
        names = std::string("-") + option.short_name;
        if (!option.long_name.empty()) names += ", ";
    } else {
        // As wide as "-C, ", so that long names line up whether or not a short one precedes them.
        names = "    ";
    }
    if (!option.long_name.empty()) names += "--" + std::string(option.long_name);
    if (!option.value_name.empty()) names += " " + std::string(option.value_name);
    return names;
}

// The names, then the help from the help column on (after two blanks, when the names reach it), each further line
// of the help under the first.
std::string row(std::string left, std::string_view help)
{
    // Names of up to 22 bytes are padded to 24; with 23, two blanks are added and the help starts
    // after 25.
    if (left.size() + 2 <= help_column) left.resize(help_column, ' ');
    else left += "  ";
    for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
        left += std::string(help.substr(0, end)) + "\n" + std::string(help_column, ' ');
        help.remove_prefix(end + 1);
    }
    return left + std::string(help) + "\n";
}

} // namespace

ReadArguments read_arguments(std::span<const Option> table, const std::vector<std::string>& arguments,
                             std::size_t longest_shown)
{
    ReadArguments read;
    bool options_ended = false;
    for (std::size_t next = 0; next < arguments.size();) {
        const std::string& word = arguments[next++];
        const bool among_words = !read.words.empty();
        if (options_ended || word.size() < 2 || word[0] != '-') {
            read.words.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            if (among_words) read.words.push_back(word);
            continue;
        }

        const Option* option = nullptr;
        std::string_view written = word;
        std::optional<std::string_view> glued_value;
        if (word[1] == '-') {
            const std::string_view name = std::string_view(word).substr(2);
            const std::size_t equals = name.find('=');
            // Without '=', equals is npos and substr takes the whole name. For "--charset=utf-8"
            // equals is 7, so the name is "charset", and written becomes the first 9 bytes,
            // "--charset".
            option = long_named(table, name.substr(0, equals));
            if (option && equals != std::string_view::npos) {
                written = std::string_view(word).substr(0, 2 + equals);
                if (option->value == OptionValue::none) option = nullptr;
                else glued_value = name.substr(equals + 1);
            }
        } else if (word.size() == 2) {
            option = short_named(table, word[1]);
        }
        // Dropping the option here sends it the way of an unknown one, which is kept as a word
        // once words have begun.
        if (option && among_words && option->place == OptionPlace::before_words) option = nullptr;
        if (!option) {
            if (among_words) {
                read.words.push_back(word);
                continue;
            }
            read.problem = "unknown option '" + shown_in_report(word, longest_shown) + "'";
            return read;
        }

        GivenOption given{option->id, {}};
        if (option->value != OptionValue::none) {
            bool missing = false;
            // With a glued value the next argument stays to be read on its own. Otherwise that
            // argument is consumed as the value, and moving next past it keeps it from being read
            // again as an option.
            if (glued_value) given.value = *glued_value;
            else if (next < arguments.size()) given.value = arguments[next++];
            else missing = true;
            if (missing || (given.value.empty() && option->value == OptionValue::not_empty)) {
                read.problem = "option " + std::string(written) + " needs " + std::string(option->needs);
                return read;
            }
        }
        read.options.push_back(std::move(given));
    }
    return read;
}

std::string help_row(std::string_view names, std::string_view help)
{
    // Listed as an option without a short name is.
    return row("      " + std::string(names), help);
}

std::string options_help(std::span<const Option> table)
{
    std::string text;
    for (const Option& option : table) text += row("  " + names_of(option), option.help);
    return text;
}

} // namespace pegola::core
