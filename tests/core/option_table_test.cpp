// The one reader of every program's command line, on a small table with each kind of option.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/option_table.h"

namespace pegola::core {
namespace {

using Words = std::vector<std::string>;
using Given = std::vector<std::pair<int, std::string>>;

// The enumerators are unscoped, so they convert to int by themselves: they serve as ids in the
// table and as the first half of the pairs in Given.
enum : int { folder, quiet, set, verbose };

using enum OptionValue;
using enum OptionPlace;

// -C/--folder and --set take a value (--set an empty one too); all but -C are taken after the first word too.
constexpr Option table[] = {
    {folder, 'C', "folder", not_empty, "DIR", "a folder", "enter DIR first"},
    {quiet, 'q', "quiet", none, "", "", "say less", anywhere},
    {set, '\0', "set", any, "NAME", "a name", "set it", anywhere},
    {verbose, 'v', "", none, "", "", "say more", anywhere},
};

// Turns the options read into plain pairs, which EXPECT_EQ can compare and print. Their order and
// repeats are kept, so a test sees "-C a -q --folder b" as three entries with folder twice.
Given given_of(const ReadArguments& read)
{
    Given given;
    for (const GivenOption& option : read.options) given.emplace_back(option.id, option.value);
    return given;
}

TEST(OptionTable, ReadsEachKindOfOptionAndLeavesTheWordsAsTheyCame)
{
    // Each row is a command line that reads without a problem. The rows differ in where an option
    // stands: before the first word an unknown one would be an error, after it the same text is
    // passed on as a word.
    const struct {
        const char* label;
        Words arguments;
        Given options;
        Words words;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"words only", {"a", "b c"}, {}, {"a", "b c"}},
        {"short with the next word", {"-C", "/x", "a"}, {{folder, "/x"}}, {"a"}},
        {"long with the next word", {"--folder", "/x"}, {{folder, "/x"}}, {}},
        {"long with '='", {"--folder=/x y", "a"}, {{folder, "/x y"}}, {"a"}},
        {"'=' inside the value", {"--set=a=b"}, {{set, "a=b"}}, {}},
        {"a value that looks like an option", {"-C", "--quiet", "a"}, {{folder, "--quiet"}}, {"a"}},
        {"an empty value where one may be", {"--set", "", "--set="}, {{set, ""}, {set, ""}}, {}},
        {"each kept, in order", {"-C", "a", "-q", "--folder", "b"}, {{folder, "a"}, {quiet, ""}, {folder, "b"}}, {}},
        {"a short name alone", {"-v"}, {{verbose, ""}}, {}},
        {"a lone - is a word", {"-", "x"}, {}, {"-", "x"}},
        {"-- ends the options", {"-q", "--", "-q", "--"}, {{quiet, ""}}, {"-q", "--"}},
        {"-- after the first word is the words'", {"a", "--", "-q"}, {}, {"a", "--", "-q"}},
        {"after the first word: an option of anywhere",
         {"a", "-q", "--quiet", "-v"},
         {{quiet, ""}, {quiet, ""}, {verbose, ""}},
         {"a"}},
        {"after the first word: an option before words only is a word", {"a", "-C", "x"}, {}, {"a", "-C", "x"}},
        {"after the first word: a value", {"a", "--set=y", "b", "--set", "z"}, {{set, "y"}, {set, "z"}}, {"a", "b"}},
        {"after the first word: an unknown option is a word", {"a", "--bogus", "-x"}, {}, {"a", "--bogus", "-x"}},
    };
    for (const auto& c : cases) {
        // The label is printed with a failure, which would otherwise not say which row of the
        // table it came from.
        SCOPED_TRACE(c.label);
        const ReadArguments read = read_arguments(table, c.arguments);
        // An empty problem is how the reader reports success, so it is checked beside the options
        // and words.
        EXPECT_EQ(read.problem, "");
        EXPECT_EQ(given_of(read), c.options);
        EXPECT_EQ(read.words, c.words);
    }
}

TEST(OptionTable, StopsAtTheFirstWrongWordAndSaysItInOneLine)
{
    // Reading ends at the first problem: in "-q --bogus -C" the quiet option stays in the result,
    // --bogus is reported, and the missing value of -C is never reached.
    const struct {
        const char* label;
        Words arguments;
        // How many characters of a refused word the message may show. With 10, "--" and eight x's
        // are kept and "..." follows; std::string::npos leaves all 62 characters standing.
        std::size_t longest_shown;
        std::string problem;
        Given options_before; // what was read before it
        Words words_before;
    } cases[] = {
        {"unknown long", {"-q", "--bogus", "-C"}, 40, "unknown option '--bogus'", {{quiet, ""}}, {}},
        {"unknown short", {"-x"}, 40, "unknown option '-x'", {}, {}},
        {"a short name glued to its value", {"-C/x"}, 40, "unknown option '-C/x'", {}, {}},
        {"two short names glued", {"-qv"}, 40, "unknown option '-qv'", {}, {}},
        {"a switch given a value", {"--quiet=yes"}, 40, "unknown option '--quiet=yes'", {}, {}},
        {"a long name that only begins like one", {"--folders"}, 40, "unknown option '--folders'", {}, {}},
        {"no name before '='", {"--=x"}, 40, "unknown option '--=x'", {}, {}},
        {"a value missing at the end", {"-C"}, 40, "option -C needs a folder", {}, {}},
        {"the name as typed", {"--folder"}, 40, "option --folder needs a folder", {}, {}},
        {"an empty value where none may be", {"--folder=", "a"}, 40, "option --folder needs a folder", {}, {}},
        {"an empty next word", {"-C", "", "a"}, 40, "option -C needs a folder", {}, {}},
        {"any value, but none", {"--set"}, 40, "option --set needs a name", {}, {}},
        {"after the first word", {"a", "-q", "b", "--set"}, 40, "option --set needs a name", {{quiet, ""}}, {"a", "b"}},
        {"control bytes shown, not sent", {"--\x1b[2J\n"}, 40, "unknown option '--?[2J?'", {}, {}},
        {"a long word cut", {"--" + std::string(100, 'x')}, 10, "unknown option '--xxxxxxxx...'", {}, {}},
        {"or shown whole",
         {"--" + std::string(60, 'x')},
         std::string::npos,
         "unknown option '--" + std::string(60, 'x') + "'",
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ReadArguments read = read_arguments(table, c.arguments, c.longest_shown);
        EXPECT_EQ(read.problem, c.problem);
        // The options and words read before the problem are still returned, so they are compared
        // even though the command line is refused.
        EXPECT_EQ(given_of(read), c.options_before);
        EXPECT_EQ(read.words, c.words_before);
    }
}

TEST(OptionTable, HelpListsTheTableInTwoColumnsWithEachLineOfAnOptionsHelpUnderTheFirst)
{
    // The rows cover both names, a long name alone, a short name alone, a help text of two lines
    // and a left column too wide for its place.
    constexpr Option listed[] = {
        {folder, 'C', "folder", not_empty, "DIR", "", "the folder:\nentered first"},
        {quiet, '\0', "quiet", none, "", "", "say less"},
        {set, '\0', "set-every-name", any, "NAME=VALUE", "", "a long left column\npushes only its own first line"},
        {verbose, 'v', "", none, "", "", "a short name alone"},
    };
    // The help starts after 24 characters: "  -C, --folder DIR" takes 18 and six spaces fill the
    // rest. The NAME=VALUE row takes 33, so two spaces follow it and its second line returns to
    // column 24.
    EXPECT_EQ(options_help(listed), "  -C, --folder DIR      the folder:\n"
                                    "                        entered first\n"
                                    "      --quiet           say less\n"
                                    "      --set-every-name NAME=VALUE  a long left column\n"
                                    "                        pushes only its own first line\n"
                                    "  -v                    a short name alone\n");
    // A row made by hand must line up with those of the table: six spaces and "--" take 8
    // characters, and 16 more reach the same column.
    EXPECT_EQ(help_row("--", "end of the options"), "      --                end of the options\n");
    // With no options there is no text at all, not even an empty line.
    EXPECT_EQ(options_help({}), "");
}

} // namespace
} // namespace pegola::core
