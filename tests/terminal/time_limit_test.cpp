/*
 * Follows a caller's time on a fake host: the bar that shows the minutes, the tick that counts
 * them down and warns, and the endings by time limit and by F10. Tests that need real ticks call
 * arm_events, set up pauses and keys, and then read; the others call minute_tick directly. An
 * ending arrives as VisitEnded, after which exit_reason and the screens show how the visit closed.
 */
#include <gtest/gtest.h>

#include "door/base/visit_end.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"
#include "door/terminal/minute_tick.h"
#include "door/terminal/output.h"
#include "door/terminal/status_bar.h"
#include "door/terminal/sysop_key.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {
namespace {

using namespace std::chrono_literals;
using terminal::Attribute;

// The names and the 45 minutes set here are what the bar tests read back. The reference to the
// state must stay below the host it points into, because members are initialised in the order of
// declaration.
class TimeLimit : public ::testing::Test {
protected:
    TimeLimit()
    {
        // Colour mode is what makes the escape sequences appear that several tests look for; in
        // mono mode only bare text would be sent.
        terminal::set_colour_mode(state);
        state.caller_name = "JANE ROE";
        state.link_label = "Current";
        state.bbs_type = "GAP";
        state.bbs_name = "Test BBS";
        state.minutes_left = 45;
    }
    // Reads the sysop's screen, the only one with the bar. Rows and columns count from 1.
    std::string status(int row, int col, int count) { return grid_text(host.sysop_screen(), row, col, count); }
    // One answer per minute: the caller waits a minute at each prompt, then types.
    void answer_after_a_minute(int answers)
    {
        // Each answer is read before the next pause is set up, so one tick falls into each read.
        // VisitEnded would escape from here, so there must be fewer answers than minutes left:
        // three for a caller with four.
        for (int i = 0; i < answers; ++i) {
            host.pause_for(60s);
            host.caller_types("A");
            terminal::read_input(host.door);
        }
    }
    FakeHost host;
    DoorState& state = host.door.state;
};

TEST_F(TimeLimit, TheStatusBarShowsTheCallerTheDoorTheLinkAndTheMinutes)
{
    terminal::draw_status_line(host.door);
    EXPECT_EQ(status(24, 2, 8), "JANE ROE");
    // The division gives 29.5, cut to 29. Reading 22 characters from column 28 also covers the
    // blanks around the text.
    EXPECT_EQ(status(24, 28, 22), " PEGOLA Version # 1.2 ") << "centred: (79 - 20) / 2 is column 29";
    EXPECT_EQ(status(24, 60, 9), "{Current}");
    // The field covers columns 76 to 80, and the read starts at 75 to include the blank before it.
    // The first place of the field is kept for a sign.
    EXPECT_EQ(status(24, 75, 6), "  45  ");
    EXPECT_EQ(status(25, 56, 25), "[F10]=Return to BBS!     ");
    EXPECT_EQ(host.sysop_screen().at(25, 1).attribute, Attribute::of(15, 1));
    // Everything the caller receives while the bar is drawn; the bar itself is written to the
    // sysop's console alone.
    EXPECT_EQ(host.line.sent, "\x1b[2J\x1b[1;33;40m\r\n");
    EXPECT_EQ(host.console.cursor_row(), 1);
    EXPECT_EQ(host.console.cursor_col(), 1);

    // Ordinary output now scrolls above the bar.
    for (int i = 0; i < 40; ++i) terminal::write_line(host.door, "line " + std::to_string(i));
    EXPECT_EQ(status(24, 2, 8), "JANE ROE");
    // The last of the 40 lines ends with a break, which moves the cursor to row 23, the lowest
    // above the bar, and leaves the text one row higher.
    EXPECT_EQ(status(22, 1, 7), "line 39");
}

TEST_F(TimeLimit, ALongNamePushesTheCentreTextToTheNextRowAndLocalOffersLocal)
{
    state.caller_name = std::string(40, 'N');
    state.bbs_type = "LOCAL";
    terminal::draw_status_line(host.door);
    // Forty letters from column 2 end at column 41. Columns 29 to 41 hold 13 of them and the other
    // seven columns are blank, while the centre text moves down to row 25.
    EXPECT_EQ(status(24, 29, 20), std::string(13, 'N') + "       ");
    EXPECT_EQ(status(25, 29, 20), "PEGOLA Version # 1.2");
    EXPECT_EQ(status(25, 56, 22), "[F10]=Return to LOCAL!");
}

TEST_F(TimeLimit, TheTickRewritesTheTimeFieldAndPutsTheCursorAndColourBack)
{
    terminal::draw_status_line(host.door);
    terminal::write_at(host.door, 10, 20, Colour::red_on_blue, "X");
    terminal::minute_tick(host.door);
    EXPECT_EQ(status(24, 76, 5), " 44  ");
    // Ordinary output continues from here, so a cursor left in the bar would send the next text
    // into row 24.
    EXPECT_EQ(host.console.cursor_row(), 10);
    EXPECT_EQ(host.console.cursor_col(), 21);
    EXPECT_TRUE(host.sysop_screen().cursor_visible);
    EXPECT_EQ(host.console.colour(), host.sysop_screen().at(10, 21).attribute);
    EXPECT_EQ(host.line.sent.find(" 44"), std::string::npos) << "the time field is the sysop's only";

    // From 0 the tick counts to -1, writes that into the field and only then ends the visit, which
    // is why the new number can still be read after the exception.
    state.minutes_left = 0;
    host.caller_types("\r");
    EXPECT_THROW(terminal::minute_tick(host.door), VisitEnded);
    EXPECT_EQ(status(24, 76, 5), "-1   ");
}

TEST_F(TimeLimit, TheMinutesNeverLeaveTheirFiveCharacterFieldNorScrollTheSysopsScreen)
{
    struct Case {
        int minutes;
        const char* at_start;   // the field, columns 76 to 80, once the bar is drawn
        const char* after_tick; // and after one tick
    };
    // The rows sit around the points where the width changes: 10000 has no room for the leading
    // blank and 9999 has it again, while -9998 may drop to -9999 but no further on the screen.
    const Case cases[] = {
        {20000, "20000", "19999"}, {10000, "10000", " 9999"}, {32767, "32767", "32766"}, {9999, " 9999", " 9998"},
        {0, " 0   ", "-1   "},     {-9998, "-9998", "-9999"}, {-9999, "-9999", "-9999"}, {-32767, "-9999", "-9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        FakeHost fresh;
        auto& s = fresh.door.state;
        // Gives the new host the fixture's caller, then replaces the minutes. The name s refers to
        // the host's own state, so the bar sees the change.
        s = state;
        s.minutes_left = static_cast<std::int16_t>(c.minutes);
        terminal::draw_status_line(fresh.door);
        terminal::write_line(fresh.door, "first row");
        const auto field = [&] { return grid_text(fresh.sysop_screen(), 24, 76, 5); };
        EXPECT_EQ(field(), c.at_start);
        // Only the cases that reach the time limit need this key, to get past its prompt.
        fresh.caller_types("\r");
        try {
            terminal::minute_tick(fresh.door);
        } catch (const VisitEnded&) {
            // the time limit, for the counts that reach it
        }
        EXPECT_EQ(field(), c.after_tick);
        EXPECT_EQ(grid_text(fresh.sysop_screen(), 24, 2, 8), "JANE ROE") << "the bar moved";
        EXPECT_EQ(grid_text(fresh.sysop_screen(), 25, 56, 20), "[F10]=Return to BBS!");
        // The check holds just for visits that go on, because the ending writes its own message in
        // row 1.
        if (c.minutes > 1) {
            EXPECT_EQ(grid_text(fresh.sysop_screen(), 1, 1, 9), "first row") << "the screen scrolled";
        }
    }
}

TEST_F(TimeLimit, FourMinutesGiveThreeWarningsThenTheTimeLimitEnding)
{
    state.minutes_left = 4;
    terminal::arm_events(host.door);
    // Three ticks take the count from 4 to 3, 2 and 1, each with its warning. The fourth minute
    // below brings it to 0 and the ending.
    answer_after_a_minute(3);
    CallerScreen caller = host.caller_screen();
    EXPECT_NE(host.line.sent.find("\x1b[20;3HWarning - 3 minutes remaining!"), std::string::npos);
    EXPECT_NE(host.line.sent.find("\x1b[20;3HWarning - 2 minutes remaining!"), std::string::npos);
    EXPECT_NE(host.line.sent.find("\x1b[20;3HWarning - 1 minutes remaining!"), std::string::npos);
    // Holds the number of the latest warning, not how many were given.
    EXPECT_EQ(state.last_warning, 1);
    host.pause_for(60s);
    host.caller_types("\r");
    EXPECT_THROW(terminal::read_input(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::time_limit);
    EXPECT_EQ(host.caller_screen().text(1, 1, 29), "Time Limit has been Exceeded!");
}

TEST_F(TimeLimit, ACallerWithOneMinuteLeavesAtTheFirstTickWithoutAWarning)
{
    state.minutes_left = 1;
    terminal::arm_events(host.door);
    host.pause_for(60s);
    // Without this ENTER the prompt of the ending would have no answer.
    host.caller_types("\r");
    EXPECT_THROW(terminal::read_input(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::time_limit);
    EXPECT_EQ(host.line.sent.find("Warning"), std::string::npos);
}

TEST_F(TimeLimit, InLocalModeTheTimeLimitShowsOnlyThePrompt)
{
    state.minutes_left = 1;
    state.local_mode = 1;
    // The key comes from the sysop's side, where a local caller types.
    host.sysop_types("\r");
    EXPECT_THROW(terminal::minute_tick(host.door), VisitEnded);
    EXPECT_EQ(grid_text(host.sysop_screen(), 1, 1, 80).find("Time Limit"), std::string::npos);
    EXPECT_EQ(state.exit_reason, ExitReason::time_limit);
}

TEST_F(TimeLimit, TheTimeLimitPromptHasNoInactivityLimitButF10StillWorks)
{
    state.minutes_left = 1;
    terminal::arm_events(host.door);
    host.pause_for(60s);                        // the tick comes, and its prompt waits...
    host.pause_for(600s);                       // ...through ten quiet minutes...
    host.sysop_types(std::string("\0\x44", 2)); // ...until the sysop presses F10
    EXPECT_THROW(terminal::read_input(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::sysop_key);
}

TEST_F(TimeLimit, F10SendsTheCallerBackWithItsOwnLines)
{
    terminal::arm_events(host.door);
    // The string starts with byte 0, so its length must be given; 0x44 behind it is the scan code
    // of F10.
    host.sysop_types(std::string("\0\x44", 2));
    EXPECT_THROW(terminal::read_input(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::sysop_key);
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.text(3, 1, 47), "Sysop has requested that you return to Test BBS");
    // The 39 characters before this column are fixed wording, so it is the first letter of the
    // board's name that must be yellow, number 14.
    EXPECT_EQ(caller.colour(3, 40), Attribute::of(14, 0));
    // The indent is part of the line: 15 blanks and 42 characters make the 57 that are read.
    EXPECT_EQ(caller.text(6, 1, 57), std::string(15, ' ') + "Closing the Door and Returning to Test BBS");
    EXPECT_EQ(caller.text(7, 1, 34), std::string(20, ' ') + "Please Wait...");
}

} // namespace
} // namespace pegola::testing
