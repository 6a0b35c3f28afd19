/*
 * Draws the door's game screen into a fake host and compares what comes out with a layout written
 * by hand. Each test first calls draw_game_screen, since holes, the arrow and the two number
 * fields are then written over a screen that already stands. The result is read back as characters
 * and colours by row and column, counted from 1: from the caller's side through caller_screen(),
 * and in some tests from the sysop's side as well. The numbers shown come from the door's state,
 * which the fixture fills before the first drawing.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/game/game_screen.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::game {
namespace {

using terminal::Attribute;
using namespace testing::shown;
using testing::CallerScreen;
using testing::FakeHost;

// The layout written out by hand, with stand-ins for the code page 437 art:
// ~ light shade, % medium shade, # full block, ! vertical, = horizontal, [ ] { } the corners.
std::string art(std::string row)
{
    for (char& c : row) {
        switch (c) {
        case '~': c = '\xB0'; break;
        case '%': c = '\xB1'; break;
        case '#': c = '\xDB'; break;
        case '!': c = '\xB3'; break;
        case '=': c = '\xC4'; break;
        case '[': c = '\xDA'; break;
        case ']': c = '\xBF'; break;
        case '{': c = '\xC0'; break;
        case '}': c = '\xD9'; break;
        default: break;
        }
    }
    return row;
}

// 80 columns: the 78 drawn, and columns 79 and 80 never written.
const char* const expected_rows[21] = {
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~  ",
    "~~                                                                          ~~  ",
    "~~                                            PEGOLA                        ~~  ",
    "~~  ACCOUNT: $1,500                                                         ~~  ",
    "~~  PLAYS  : 7               %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%   ~~  ",
    "~~  (R) - REDRAW SCREEN      %%#[====================================]#%%   ~~  ",
    "~~  (I) - INSTRUCTIONS       %%#!                 O                  !#%%   ~~  ",
    "~~  (Q) - QUIT (EXIT DOOR)   %%#!                                    !#%%   ~~  ",
    "~~  (D) - DONE (CALC. SCORE) %%#!             O       O              !#%%   ~~  ",
    "~~                           %%#!                                    !#%%   ~~  ",
    "~~                           %%#!         O       O       O          !#%%   ~~  ",
    "~~  USE 2,4,6,& 8 KEYS TO    %%#!                                    !#%%   ~~  ",
    "~~  MOVE ARROW AND CHOOSE    %%#!     O       O       O       O      !#%%   ~~  ",
    "~~  PEG YOU WISH TO JUMP TO  %%#!                                    !#%%   ~~  ",
    "~~  TO AN EMPTY HOLE.        %%#! O       O       O       O       O  !#%%   ~~  ",
    "~~  PRESS <SPACE> TO SELECT  %%#{====================================}#%%   ~~  ",
    "~~                           %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%   ~~  ",
    "~~                                                                          ~~  ",
    "~~                                                                          ~~  ",
    "~~                                                                          ~~  ",
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~  ",
};

// A screen position counted from 1. In hole_cells hole n is at index n - 1; each board row starts
// 4 columns further left than the one above, and holes in a row are 8 apart.
struct Cell {
    int row;
    int col;
};

// The "O" of each hole, 1 to 15.
const Cell hole_cells[] = {{7, 51},  {9, 47},  {9, 55},  {11, 43}, {11, 51}, {11, 59}, {13, 39}, {13, 47},
                           {13, 55}, {13, 63}, {15, 35}, {15, 43}, {15, 51}, {15, 59}, {15, 67}};

// Gives each test a new host with the state the layout was written for: an account of 1500 shows
// as $1,500 and 7 plays as 7. A change to either number here needs the same change in
// expected_rows.
class GameScreen : public ::testing::Test {
protected:
    GameScreen()
    {
        terminal::set_colour_mode(host.door.state);
        host.door.state.current.account = 1500;
        host.door.state.plays_left = 7;
    }
    FakeHost host;
};

TEST_F(GameScreen, DrawsTheWholeLayoutRowByRow)
{
    draw_game_screen(host.door);
    CallerScreen caller = host.caller_screen();
    // Rows are counted from 1 on the screen and from 0 in the array, hence row - 1. Both screens
    // are compared with the same text, so a drawing that reaches only one side fails here.
    for (int row = 1; row <= 21; ++row) {
        EXPECT_EQ(caller.row(row), art(expected_rows[row - 1])) << "caller's row " << row;
        EXPECT_EQ(testing::grid_row(host.sysop_screen(), row), art(expected_rows[row - 1])) << "sysop's row " << row;
    }
    // Rows that match would not show a screen cleared twice, so the clears are counted too.
    EXPECT_EQ(caller.clears(), 1);
}

TEST_F(GameScreen, FifteenPegsInWhiteOnBlueAndNoOtherHoleInThePanel)
{
    draw_game_screen(host.door);
    CallerScreen caller = host.caller_screen();
    int pegs = 0;
    // Counts only inside the shaded panel, rows 5 to 17 and columns 30 to 73. The help texts to
    // its left and the title above contain the letter O as well and would spoil the count. A count
    // of 15 together with the 15 known cells below rules out a peg anywhere else in the panel.
    for (int row = 5; row <= 17; ++row)
        for (int col = 30; col <= 73; ++col)
            if (caller.text(row, col, 1) == "O") ++pegs;
    EXPECT_EQ(pegs, 15);
    for (const Cell& cell : hole_cells) {
        EXPECT_EQ(caller.text(cell.row, cell.col, 1), "O") << cell.row << "," << cell.col;
        EXPECT_EQ(caller.colour(cell.row, cell.col), white_on_blue) << cell.row << "," << cell.col;
    }
}

TEST_F(GameScreen, EachSegmentInItsColour)
{
    draw_game_screen(host.door);
    CallerScreen caller = host.caller_screen();
    struct Case {
        const char* what;
        int row, col;
        Attribute colour;
    };
    // Picks cells at the edges of the segments, where a colour that runs one column too far shows
    // up: the title field is white from column 3 to 76 and the frame begins at 77. Blanks count
    // too, since a cell keeps its colour without a visible character: in row 5 the 7 at column 14
    // is yellow and the blank at 15 red.
    const Case cases[] = {
        {"top frame, left corner", 1, 1, white_on_blue},
        {"top frame, right corner", 1, 78, white_on_blue},
        {"bottom frame, left corner", 21, 1, white_on_blue},
        {"bottom frame, right corner", 21, 78, white_on_blue},
        {"left frame", 12, 2, white_on_blue},
        {"right frame", 12, 77, white_on_blue},
        {"filler on black, row 2", 2, 3, red},
        {"message area", 19, 37, red},
        {"title field start", 3, 3, white},
        {"title", 3, 47, white},
        {"title field end", 3, 76, white},
        {"frame right of the title", 3, 77, white_on_blue},
        {"account label", 4, 5, white},
        {"account value", 4, 14, yellow},
        {"plays value", 5, 14, yellow},
        {"plays field blanks", 5, 15, red},
        {"key R", 6, 6, yellow},
        {"key I", 7, 6, yellow},
        {"key Q", 8, 6, yellow},
        {"key D", 9, 6, yellow},
        {"bracket before a key", 6, 5, white},
        {"text after a key", 6, 7, white},
        {"help text", 12, 5, white},
        {"panel shade", 5, 30, white_on_blue},
        {"box top-left corner", 6, 33, white_on_blue},
        {"box top-right corner", 6, 70, white_on_blue},
        {"box bottom-left corner", 16, 33, white_on_blue},
        {"box bottom-right corner", 16, 70, white_on_blue},
        {"inside the box", 8, 40, white_on_blue},
        {"blanks right of the panel", 10, 74, red},
        {"blanks right of the panel, last", 10, 76, red},
    };
    for (const Case& c : cases) EXPECT_EQ(caller.colour(c.row, c.col), c.colour) << c.what;
}

TEST_F(GameScreen, HoleStylesAndHolesOffTheBoard)
{
    draw_game_screen(host.door);
    draw_hole(host.door, 5, HoleStyle::black);
    draw_hole(host.door, 11, HoleStyle::red);
    // Hole 15 is drawn twice to show that the last style wins: black first, then white, and white
    // is expected below.
    draw_hole(host.door, 15, HoleStyle::black);
    draw_hole(host.door, 15, HoleStyle::white);
    // Keeps what was sent so far, so that the two calls with 0 and 16, just outside 1 to 15, can
    // be shown to add not a single byte.
    const std::string sent = host.line.sent;
    draw_hole(host.door, 0, HoleStyle::black);
    draw_hole(host.door, 16, HoleStyle::red);
    EXPECT_EQ(host.line.sent, sent) << "a hole off the board draws nothing";

    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.colour(11, 51), black_on_blue);
    // The sysop's cell is read directly as an attribute, foreground 0 on background 1, and must
    // agree with the black on blue the caller got for the same hole.
    EXPECT_EQ(host.sysop_screen().at(11, 51).attribute, Attribute::of(0, 1));
    EXPECT_EQ(caller.colour(15, 35), red_on_blue);
    EXPECT_EQ(caller.colour(15, 67), white_on_blue);
    // A style changes only the colour; the O itself must still stand in the holes that were
    // redrawn.
    for (const Cell& cell : {Cell{11, 51}, Cell{15, 35}, Cell{15, 67}})
        EXPECT_EQ(caller.text(cell.row, cell.col, 1), "O");
}

TEST_F(GameScreen, MovingTheArrowFromHoleOneToElevenLeavesABlankBehind)
{
    draw_game_screen(host.door);
    draw_arrow(host.door, 1);
    CallerScreen before = host.caller_screen();
    // The arrow stands one column left of its hole's O: hole 1 has its O at column 51 and the
    // arrow at 50.
    EXPECT_EQ(before.text(7, 50, 1), ">");
    EXPECT_EQ(before.colour(7, 50), red_on_blue);

    // Only the new hole is passed, so the door itself has to know which arrow to blank. The blank
    // must be white on blue like the rest of the box, or a spot of another colour would stay
    // behind.
    move_arrow(host.door, 11);
    CallerScreen after = host.caller_screen();
    EXPECT_EQ(after.text(7, 50, 1), " ");
    EXPECT_EQ(after.colour(7, 50), white_on_blue);
    EXPECT_EQ(after.text(15, 34, 1), ">");
    EXPECT_EQ(after.colour(15, 34), red_on_blue);
    EXPECT_EQ(after.text(7, 51, 1), "O");
    EXPECT_EQ(after.text(15, 35, 1), "O");

    // Hole 15's arrow is the rightmost inside the box, the other end from hole 11's.
    move_arrow(host.door, 15);
    after = host.caller_screen();
    EXPECT_EQ(after.text(15, 34, 1), " ");
    EXPECT_EQ(after.text(15, 66, 1), ">");
    // The right wall of the box, at column 70, must survive an arrow drawn at 66 beside the O at
    // 67.
    EXPECT_EQ(after.text(15, 70, 1), "\xB3");
}

TEST_F(GameScreen, FieldsAreWrittenOverWhatStoodThere)
{
    draw_game_screen(host.door);
    host.door.state.plays_left = 12345;
    write_plays_field(host.door);
    // Going from 12345 to 9 checks the padding: without blanks after the new number the old digits
    // would remain and the field would read 92345.
    host.door.state.plays_left = 9;
    write_plays_field(host.door);
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.text(5, 12, 12), ": 9         ");
    EXPECT_EQ(caller.colour(5, 14), yellow);

    // A negative count is shown with its sign, and an account of seven digits gets both commas and
    // still leaves blanks behind it.
    host.door.state.plays_left = -1;
    write_plays_field(host.door);
    host.door.state.current.account = 1234567;
    write_account_field(host.door);
    caller = host.caller_screen();
    EXPECT_EQ(caller.text(5, 14, 3), "-1 ");
    EXPECT_EQ(caller.text(4, 12, 14), ": $1,234,567  ");
}

} // namespace
} // namespace pegola::game
