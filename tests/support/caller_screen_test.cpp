// The screen reader the other tests assert through: a fault here would hide faults everywhere else.
#include "tests/support/caller_screen.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pegola::testing {
namespace {

using Encoding = CallerScreen::Encoding;
// The value is a zero byte, so the expected strings add it as a char; written inside a literal, it
// would end the string made from that literal.
constexpr char marker = static_cast<char>(CallerScreen::no_cp437_byte);

const CallerScreen::Options caller{};
// Unfinished sequences are still dropped at once here, as that option keeps its default; the last
// test turns it on in a copy.
const CallerScreen::Options utf8_terminal{.encoding = Encoding::utf8, .clear_homes_cursor = false};

TEST(CallerScreen, ReadsEachGlyphBackToItsCodePage437Byte)
{
    // In the overlong case C0 begins no character and AF then stands alone, hence two markers. In
    // the last case X is drawn over A, the backspace returns to column 1, Y replaces X and Z
    // replaces B, which leaves "YZC".
    const struct {
        const char* what;
        Encoding encoding;
        std::vector<std::string> pieces; // fed one after another
        std::string shown;               // row 1 from column 1
    } cases[] = {
        {"code page 437 bytes are glyphs", Encoding::cp437, {"\xb0\x01\x82Z"}, "\xb0\x01\x82Z"},
        {"the light shade, a smiling face, e acute",
         Encoding::utf8,
         {"\xe2\x96\x91\xe2\x98\xba\xc3\xa9Z"},
         "\xb0\x01\x82Z"},
        {"a character cut between two reads", Encoding::utf8, {"A\xe2", "\x96", "\x91Z"}, "A\xb0Z"},
        {"no code page 437 byte (the euro sign)", Encoding::utf8, {"A\xe2\x82\xacZ"}, std::string("A") + marker + "Z"},
        {"a stray continuation byte", Encoding::utf8, {"A\x91Z"}, std::string("A") + marker + "Z"},
        {"a character cut short by a sequence", Encoding::utf8, {"A\xe2\x96\x1b[mZ"}, std::string("A") + marker + "Z"},
        {"an overlong form", Encoding::utf8, {"A\xc0\xafZ"}, std::string("A") + marker + marker + "Z"},
        {"control bytes show nothing on a terminal emulator", Encoding::utf8, {"A\x01\x7f\x07Z"}, "AZ"},
        {"but their pictures on a PC", Encoding::cp437, {"A\x01\x7f\x07Z"}, "A\x01\x7fZ"},
        {"carriage return and backspace", Encoding::utf8, {"ABC\rX\bYZ"}, "YZC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallerScreen screen({.encoding = c.encoding});
        // Each piece is a call of its own, so a character cut between pieces has to survive in the
        // screen's state.
        for (const auto& piece : c.pieces) screen.feed(piece);
        // Reads one column more than expected, so that a surplus glyph after the text fails the
        // case too.
        EXPECT_EQ(screen.text(1, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ");
    }
}

TEST(CallerScreen, CursorModesAndPositionsOutsideTheSize)
{
    // The scrolling case draws A in the last cell; B then wraps, which moves A up to row 24, where
    // the cursor is sent to look. The case of cursor movements goes from (3, 3) to row 1, column
    // 80, row 3 and column 75, the first two steps being stopped by the edges.
    const struct {
        const char* what;
        CallerScreen::Options options;
        std::string bytes;
        int row, col;
        std::string at_cursor_row; // from column 1
        // A case that leaves out these last fields expects the modes a new screen starts with and
        // no position outside.
        bool cursor_visible = true;
        bool autowrap = true;
        bool alternate_screen = false;
        int positions_outside = 0;
    } cases[] = {
        {"a caller's erase homes the cursor", caller, "\x1b[5;5H\x1b[2JX", 1, 2, "X"},
        {"a terminal emulator's does not", utf8_terminal, "\x1b[5;5H\x1b[2JX", 5, 6, "    X"},
        {"the last column waits to wrap", caller, "\x1b[3;79HAB", 3, 80, std::string(78, ' ') + "AB"},
        {"and wraps on the next glyph", caller, "\x1b[3;80HAB", 4, 2, "B"},
        {"the last row scrolls up", caller, "\x1b[25;80HAB\x1b[24;80H", 24, 80, std::string(79, ' ') + "A"},
        {"without autowrap the last column is overwritten", utf8_terminal, "\x1b[?7l\x1b[3;80HAB", 3, 80,
         std::string(79, ' ') + "B", true, false},
        {"the cursor hidden and the alternate screen", utf8_terminal, "\x1b[?25l\x1b[?1049h", 1, 1, "", false, true,
         true},
        {"and back", utf8_terminal, "\x1b[?25l\x1b[?1049h\x1b[?1049l\x1b[?25h\x1b[?7l\x1b[?7h", 1, 1, ""},
        {"modes need the question mark", utf8_terminal, "\x1b[25l\x1b[7l", 1, 1, ""},
        {"a row beyond the size is counted and clamped", caller, "\x1b[30;5HX", 25, 6, "    X", true, true, false, 1},
        {"so is a column", utf8_terminal, "\x1b[2;81HX", 2, 80, std::string(79, ' ') + "X", true, true, false, 1},
        {"the last cell is inside", caller, "\x1b[25;80H\x1b[1;1f", 1, 1, ""},
        {"a larger terminal has room beyond 80x25", {.rows = 50, .cols = 132}, "\x1b[50;132H", 50, 132, ""},
        {"cursor movements stop at the edges", caller, "\x1b[3;3H\x1b[9A\x1b[99C\x1b[2B\x1b[5D", 3, 75, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CallerScreen screen(c.options);
        screen.feed(c.bytes);
        EXPECT_EQ(screen.cursor_row(), c.row);
        EXPECT_EQ(screen.cursor_col(), c.col);
        const std::string row = screen.row(screen.cursor_row());
        EXPECT_EQ(row.size(), static_cast<std::size_t>(c.options.cols));
        EXPECT_EQ(row.substr(0, c.at_cursor_row.size()), c.at_cursor_row);
        // Beyond the expected text the row must be blank; where that text is empty, this covers
        // the whole row.
        EXPECT_EQ(row.find_first_not_of(' ', c.at_cursor_row.size()), std::string::npos) << row;
        EXPECT_EQ(screen.cursor_visible(), c.cursor_visible);
        EXPECT_EQ(screen.autowrap(), c.autowrap);
        EXPECT_EQ(screen.alternate_screen(), c.alternate_screen);
        EXPECT_EQ(screen.positions_outside(), c.positions_outside);
    }
}

// Grey on black looks the same whether it was set or is the default, so the flags are compared
// along with the colours.
TEST(CallerScreen, ColoursTellTheTerminalsDefaultFromGreyOnBlack)
{
    CallerScreen screen(utf8_terminal);
    EXPECT_TRUE(screen.colours_reset());
    // C is bold ANSI 4, which is PC 1 plus 8, so 9; D reaches 9 through code 94, on ANSI red 1,
    // which is PC 4. E is the default 7 made bright by the bold still in force, so 15. The codes
    // after G draw nothing and only leave colours set for the check below.
    screen.feed("\x1b[0mA\x1b[37;40mB\x1b[1;34mC\x1b[94;41mD\x1b[39mE\x1b[49;22mF\x1b[33mG\x1b[1;31;44m");
    const struct {
        int col;
        Attribute colour;
        bool default_foreground, default_background;
    } cells[] = {
        {1, Attribute::of(7, 0), true, true},   {2, Attribute::of(7, 0), false, false},
        {3, Attribute::of(9, 0), false, false}, {4, Attribute::of(9, 4), false, false},
        {5, Attribute::of(15, 4), true, false}, {6, Attribute::of(7, 0), true, true},
        {7, Attribute::of(6, 0), false, true},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(screen.colour(1, c.col), c.colour);
        EXPECT_EQ(screen.at(1, c.col).default_foreground, c.default_foreground);
        EXPECT_EQ(screen.at(1, c.col).default_background, c.default_background);
    }
    EXPECT_FALSE(screen.colours_reset());
    // Both colours return to their defaults, but neither code touches bold.
    screen.feed("\x1b[39;49m");
    EXPECT_FALSE(screen.colours_reset()) << "still bold";
    screen.feed("\x1b[m");
    EXPECT_TRUE(screen.colours_reset());

    // An erase takes the colours, without bold.
    screen.feed("\x1b[1;33;44m\x1b[2J");
    // ANSI 33 is PC 6 and 44 is PC 1; bold would have made the 6 a 14. Looking at the last cell
    // shows that the fill reaches the end of the grid.
    EXPECT_EQ(screen.at(25, 80), (CallerScreen::Shown{' ', Attribute::of(6, 1), true, false, false}));
    EXPECT_EQ(screen.clears(), 1);
}

TEST(CallerScreen, KnowsWhichCellsWereEverDrawn)
{
    // A size other than 80x25 shows that the limits come from the options and not from the default
    // screen.
    CallerScreen screen({.rows = 30, .cols = 100, .encoding = Encoding::utf8, .clear_homes_cursor = false});
    screen.feed("\x1b[2;3HX");
    EXPECT_TRUE(screen.at(2, 3).drawn);
    EXPECT_FALSE(screen.at(2, 4).drawn);
    EXPECT_FALSE(screen.at(30, 100).drawn);
    // The erase runs from column 98 to 100, so column 97, just left of the cursor, must stay
    // undrawn.
    screen.feed("\x1b[4;98H\x1b[K");
    EXPECT_TRUE(screen.at(4, 100).drawn);
    EXPECT_FALSE(screen.at(4, 97).drawn);
    screen.feed("\x1b[2J");
    EXPECT_TRUE(screen.at(30, 100).drawn);
    EXPECT_EQ(screen.at(2, 3).glyph, ' ');
    EXPECT_THROW(screen.at(31, 1), std::out_of_range);
    // Without the check on columns, (1, 101) would quietly read offset 100, which is the cell at
    // (2, 1).
    EXPECT_THROW(screen.at(1, 101), std::out_of_range);
}

// In the first case "!** " is swallowed, yet the carriage return and line feed still move the
// cursor to row 2. There "*  " is swallowed as well, and P, as the final byte, ends the sequence
// without effect, so only "EGOLA" shows.
TEST(CallerScreen, AnUnfinishedSequenceSwallowsTextOnATerminalOfTodayUntilAFinalByteOrCan)
{
    CallerScreen::Options emulator = utf8_terminal;
    emulator.unfinished_sequence_swallows_text = true;
    const struct {
        const char* what;
        CallerScreen::Options terminal;
        std::string bytes;
        std::string row1;
        std::string row2;
    } cases[] = {
        {"the RIP query then plain text", emulator, "\x1b[!** \r\n*  PEGOLA", "", "EGOLA"},
        {"cancelled by CAN", emulator, "\x1b[!\x18** \r\n*  PEGOLA", "** ", "*  PEGOLA"},
        {"cancelled by SUB", emulator, "\x1b[!\x1a**", "**", ""},
        {"a new sequence begins it again", emulator, "\x1b[!\x1b[1mAB", "AB", ""},
        {"a BBS caller's driver drops it at once", caller, "\x1b[!** \r\n*  PEGOLA", "** ", "*  PEGOLA"},
    };
    for (const auto& c : cases) {
        CallerScreen screen(c.terminal);
        screen.feed(c.bytes);
        // The added blank makes an expected empty row mean that its first column is blank, and
        // catches a glyph too many in the others.
        EXPECT_EQ(screen.row(1).substr(0, c.row1.size() + 1), c.row1 + " ") << c.what;
        EXPECT_EQ(screen.row(2).substr(0, c.row2.size() + 1), c.row2 + " ") << c.what;
    }
}

} // namespace
} // namespace pegola::testing
