/*
 * Checks the bar in rows 24 and 25 of the sysop's screen, first as draw_status_line draws it, then
 * as minute_tick updates it. The bar is drawn before any tick, since the tick rewrites just the
 * time field. Both must leave the caller's line free of the bar's text and keep the cursor where
 * ordinary output expects it.
 */
#include <gtest/gtest.h>

#include "door/base/visit_end.h"
#include "door/terminal/events.h"
#include "door/terminal/local_console.h"
#include "door/terminal/minute_tick.h"
#include "door/terminal/status_bar.h"
#include "tests/terminal/time_limit_fixture.h"

namespace pegola::testing {
namespace {

using namespace std::chrono_literals;
using terminal::Attribute;

class StatusBar : public TimeLimit {};

TEST_F(StatusBar, TheStatusBarShowsTheCallerTheDoorTheLinkAndTheMinutes)
{
    terminal::draw_status_line(host.door);
    EXPECT_EQ(status(24, 2, 8), "JANE ROE");
    // The read starts one column early to take in the blank on each side of the 20 characters.
    EXPECT_EQ(status(24, 28, 22), " PEGOLA Version # 1.2 ") << "centred: (79 - 20) / 2 is column 29";
    EXPECT_EQ(status(24, 60, 9), "{Current}");
    EXPECT_EQ(status(24, 75, 6), "  45  ");
    EXPECT_EQ(status(25, 56, 25), "[F10]=Return to BBS!     ");
    EXPECT_EQ(host.sysop_screen().at(25, 1).attribute, Attribute::of(15, 1));
    // The caller gets a cleared screen, a colour and a line break, but no part of the bar.
    EXPECT_EQ(host.line.sent, "\x1b[2J\x1b[1;33;40m\r\n");
    EXPECT_EQ(host.console.cursor_row(), 1);
    EXPECT_EQ(host.console.cursor_col(), 1);

    // Ordinary output now scrolls above the bar.
    for (int i = 0; i < 40; ++i) terminal::write_line(host.door, "line " + std::to_string(i));
    EXPECT_EQ(status(24, 2, 8), "JANE ROE");
    // Forty lines overflow the 23 rows above the bar. The break after the last one leaves the
    // cursor in row 23, so its text stands in row 22.
    EXPECT_EQ(status(22, 1, 7), "line 39");
}

TEST_F(StatusBar, ALongNamePushesTheCentreTextToTheNextRowAndLocalOffersLocal)
{
    state.caller_name = std::string(40, 'N');
    state.bbs_type = "LOCAL";
    terminal::draw_status_line(host.door);
    // The name runs from column 2 to column 41, so 13 of its letters fall into the 20 columns read
    // from column 29, where the centre text would have stood.
    EXPECT_EQ(status(24, 29, 20), std::string(13, 'N') + "       ");
    EXPECT_EQ(status(25, 29, 20), "PEGOLA Version # 1.2");
    EXPECT_EQ(status(25, 56, 22), "[F10]=Return to LOCAL!");
}

TEST_F(StatusBar, TheTickRewritesTheTimeFieldAndPutsTheCursorAndColourBack)
{
    terminal::draw_status_line(host.door);
    terminal::write_at(host.door, 10, 20, Colour::red_on_blue, "X");
    terminal::minute_tick(host.door);
    EXPECT_EQ(status(24, 76, 5), " 44  ");
    // The X at column 20 left the cursor at column 21, and the tick must return there after
    // writing in row 24.
    EXPECT_EQ(host.console.cursor_row(), 10);
    EXPECT_EQ(host.console.cursor_col(), 21);
    EXPECT_TRUE(host.sysop_screen().cursor_visible);
    EXPECT_EQ(host.console.colour(), host.sysop_screen().at(10, 21).attribute);
    EXPECT_EQ(host.line.sent.find(" 44"), std::string::npos) << "the time field is the sysop's only";

    state.minutes_left = 0;
    host.caller_types("\r");
    EXPECT_THROW(terminal::minute_tick(host.door), VisitEnded);
    // The field already shows -1 although the tick threw, so it is redrawn before the visit ends.
    EXPECT_EQ(status(24, 76, 5), "-1   ");
}

// A count has a blank or a minus sign in front and is filled up to five characters, as in " 9999".
// 10000 gives up the blank, and counts below -9999 are shown as -9999. The field ends at column
// 80, so a sixth character would not fit in the row.
TEST_F(StatusBar, TheMinutesNeverLeaveTheirFiveCharacterFieldNorScrollTheSysopsScreen)
{
    struct Case {
        int minutes;
        const char* at_start;   // the field, columns 76 to 80, once the bar is drawn
        const char* after_tick; // and after one tick
    };
    const Case cases[] = {
        {20000, "20000", "19999"}, {10000, "10000", " 9999"}, {32767, "32767", "32766"}, {9999, " 9999", " 9998"},
        {0, " 0   ", "-1   "},     {-9998, "-9998", "-9999"}, {-9999, "-9999", "-9999"}, {-32767, "-9999", "-9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        FakeHost fresh;
        auto& s = fresh.door.state;
        // Copies the fixture's caller into the new host; only the minutes differ between cases.
        s = state;
        s.minutes_left = static_cast<std::int16_t>(c.minutes);
        terminal::draw_status_line(fresh.door);
        terminal::write_line(fresh.door, "first row");
        const auto field = [&] { return grid_text(fresh.sysop_screen(), 24, 76, 5); };
        EXPECT_EQ(field(), c.at_start);
        // Answers the prompt in the cases whose tick ends the visit.
        fresh.caller_types("\r");
        try {
            terminal::minute_tick(fresh.door);
        } catch (const VisitEnded&) {
            // the time limit, for the counts that reach it
        }
        EXPECT_EQ(field(), c.after_tick);
        EXPECT_EQ(grid_text(fresh.sysop_screen(), 24, 2, 8), "JANE ROE") << "the bar moved";
        EXPECT_EQ(grid_text(fresh.sysop_screen(), 25, 56, 20), "[F10]=Return to BBS!");
        // With one minute or less the tick ends the visit, whose own text takes the top row.
        if (c.minutes > 1) {
            EXPECT_EQ(grid_text(fresh.sysop_screen(), 1, 1, 9), "first row") << "the screen scrolled";
        }
    }
}

} // namespace
} // namespace pegola::testing
