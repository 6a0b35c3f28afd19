/*
 * Runs the title screen, the ANSI question and the main menu against a fake host, then compares
 * what the caller's screen ends up showing. A test queues its keys before the call, because the
 * function under test reads them as it runs and returns only when it is finished. Leaving the door
 * shows up as a thrown VisitEnded, with the reason left in the door's state. Screen positions are
 * row and column counted from 1, while the raw bytes in host.line.sent are searched for what the
 * final screen can no longer show.
 */
#include <gtest/gtest.h>

#include "door/base/visit_end.h"
#include "door/control/title_and_menu.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::control {
namespace {

using terminal::Attribute;
using testing::CallerScreen;
using testing::FakeHost;
using testing::grid_text;
using testing::shown::red;
using testing::shown::white_on_blue;

class Screens : public ::testing::Test {
protected:
    Screens()
    {
        // The terminal's colour mode and graphics_mode are set separately, so a test that wants
        // mono has to change both.
        terminal::set_colour_mode(state);
        state.graphics_mode = GraphicsMode::colour;
    }
    FakeHost host;
    // This refers into host, so it must stay declared after it: members are initialised in the
    // order of declaration.
    DoorState& state = host.door.state;
};

TEST_F(Screens, TheColourTitleFramesTheBoardPicture)
{
    host.caller_types("\r");
    show_title_screen(host.door);
    CallerScreen caller = host.caller_screen();
    EXPECT_NE(caller.text(2, 15, 1), " ") << "the banner starts after a margin of 14";
    EXPECT_EQ(caller.text(2, 1, 14), std::string(14, ' '));
    EXPECT_EQ(caller.text(4, 1, 10), std::string(10, ' '));
    EXPECT_NE(caller.text(4, 11, 1), " ");
    EXPECT_EQ(caller.colour(2, 15), Attribute::of(14, 0));
    // The frame spans 48 cells from column 31, so its right edge is column 78 (31 + 48 - 1), the
    // column the loop below checks.
    EXPECT_EQ(caller.text(8, 31, 48), "\xDB" + std::string(46, '\xDF') + "\xDB");
    EXPECT_EQ(caller.text(9, 1, 27), " \xDA" + std::string(23, '\xC4') + "\xBF ");
    EXPECT_EQ(caller.text(19, 1, 27), " \xC0" + std::string(23, '\xC4') + "\xD9 ");
    EXPECT_EQ(caller.text(10, 1, 27), " \xB3           O           \xB3 ");
    EXPECT_EQ(caller.text(18, 1, 27), " \xB3   O   O   O   O   O   \xB3 ");
    EXPECT_EQ(caller.colour(18, 6), red) << "the first peg of the bottom row";
    // The O's of row 18 stand in columns 6, 10, 14, 18 and 22, so this is the second peg, coloured
    // unlike the first. In row 10 the one peg is in column 14, and column 13 is the empty board
    // beside it.
    EXPECT_EQ(caller.colour(18, 10), white_on_blue);
    EXPECT_EQ(caller.colour(10, 13), white_on_blue);
    for (int row = 9; row <= 19; ++row) {
        EXPECT_EQ(caller.text(row, 31, 1), "\xDB") << row;
        EXPECT_EQ(caller.text(row, 78, 1), "\xDB") << row;
        EXPECT_EQ(caller.colour(row, 31), red);
    }
    EXPECT_EQ(caller.text(20, 31, 48), std::string(48, '\xDF'));
    EXPECT_EQ(caller.text(23, 28, 25), "PRESS [ENTER] TO CONTINUE");
    EXPECT_EQ(grid_text(host.sysop_screen(), 18, 1, 27), caller.text(18, 1, 27)) << "the sysop sees the same";
}

TEST_F(Screens, TheMonoTitleHasNoEscapeByte)
{
    terminal::set_mono_mode(state);
    state.graphics_mode = GraphicsMode::mono;
    host.caller_types("\r");
    show_title_screen(host.door);
    // The raw bytes are searched, since an escape sequence would be acted on and leave no trace in
    // the screen text.
    EXPECT_EQ(host.line.sent.find('\x1b'), std::string::npos);
    CallerScreen caller = host.caller_screen();
    // substr counts from 0, so offset 25 is column 26, where the "Press" line begins too.
    EXPECT_EQ(caller.row(5).substr(25, 25), "*        PEGOLA         *");
    EXPECT_EQ(caller.row(10).substr(0, 48), "                           V e r s i o n   1 . 0");
    EXPECT_EQ(caller.text(14, 26, 5), "Press");
}

TEST_F(Screens, YesToTheAnsiQuestionShowsTheTitleAgainInColour)
{
    for (const char* answer : {"y", "Y"}) {
        FakeHost fresh;
        terminal::set_mono_mode(fresh.door.state);
        fresh.door.state.graphics_mode = GraphicsMode::mono;
        fresh.caller_types(answer);
        // The second entry answers the title's wait for a key; script_done below proves that both
        // entries were read.
        fresh.caller_types("\r");
        ask_for_ansi(fresh.door);
        EXPECT_EQ(fresh.door.state.graphics_mode, GraphicsMode::colour);
        CallerScreen caller = fresh.caller_screen();
        EXPECT_EQ(caller.text(8, 31, 1), "\xDB") << "the colour title follows";
        EXPECT_EQ(caller.colour(8, 31), red);
        EXPECT_TRUE(fresh.script_done());
    }
}

TEST_F(Screens, AnyOtherAnswerLeavesTheDoor)
{
    // A bare return and a word that merely begins with Y count as refusals too.
    for (const char* answer : {"n", "\r", "YES"}) {
        FakeHost fresh;
        fresh.door.state.graphics_mode = GraphicsMode::mono;
        fresh.caller_types(answer);
        EXPECT_THROW(ask_for_ansi(fresh.door), VisitEnded);
        EXPECT_EQ(fresh.door.state.exit_reason, ExitReason::declined_ansi) << answer;
        EXPECT_EQ(fresh.caller_screen().row(1).substr(0, 68),
                  "THIS PROGRAM HAS DETECTED THAT YOUR BOARD SETTINGS ARE FOR NON-ANSI ");
    }
}

TEST_F(Screens, TheMenuBlanksAWrongAnswerAndLeavesOnFour)
{
    // 5 is no choice on the menu, so the loop must ask again and take the 4 from the same call.
    host.caller_types("5");
    host.caller_types("4");
    EXPECT_THROW(main_menu(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::menu_return);
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.text(3, 25, 1), "\xC9");
    EXPECT_EQ(caller.text(14, 53, 1), "\xBC");
    EXPECT_EQ(caller.colour(3, 25), white_on_blue);
    EXPECT_EQ(caller.text(4, 29, 20), "**     PEGOLA     **");
    EXPECT_EQ(caller.text(10, 28, 17), "4.  Return To BBS");
    EXPECT_EQ(caller.text(17, 27, 26), "Enter  # of your choice: 4");
    EXPECT_EQ(caller.colour(17, 34), red);
    // The prompt starts in column 27 and its answer is the 26th character, hence column 52. The
    // later 4 overwrites the first blank, so the blanking can be seen only in the bytes sent.
    EXPECT_NE(host.line.sent.find("\x1b[1;31;40m\x1b[17;52H" + std::string(25, ' ')), std::string::npos);
    EXPECT_EQ(caller.clears(), 1) << "a wrong answer does not redraw the box";
}

TEST_F(Screens, TheInstructionsReturnToAFreshMenu)
{
    testing::write_file(host.folder / "PEGOLA.HLP", "HELP TEXT\r\n");
    host.caller_types("3");
    host.caller_types("x");
    host.caller_types("4");
    EXPECT_THROW(main_menu(host.door), VisitEnded);
    CallerScreen caller = host.caller_screen();
    // One clear belongs to the first menu, as in the test above; the other two come with the
    // instructions and the return from them.
    EXPECT_EQ(caller.clears(), 3);
    EXPECT_EQ(caller.text(7, 28, 17), "1.  Play Pegola !");
}

} // namespace
} // namespace pegola::control
