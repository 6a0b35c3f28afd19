/*
 * Runs a visit's minutes down on the fake clock and checks what the tick does at each stage:
 * warnings, the time limit's prompt, and the recorded exit reason. Most tests set minutes_left,
 * arm the events and let read_input meet the tick while it waits; one calls minute_tick directly.
 * The ending has a prompt of its own, so a test scripts a key for that as well or lets it run out.
 */
#include <gtest/gtest.h>

#include "door/base/visit_end.h"
#include "door/terminal/events.h"
#include "door/terminal/local_console.h"
#include "door/terminal/minute_tick.h"
#include "tests/terminal/time_limit_fixture.h"

namespace pegola::testing {
namespace {

using namespace std::chrono_literals;
using terminal::Attribute;

class MinuteTick : public TimeLimit {};

TEST_F(MinuteTick, FourMinutesGiveThreeWarningsThenTheTimeLimitEnding)
{
    state.minutes_left = 4;
    terminal::arm_events(host.door);
    // Each answer comes after one tick, so the minutes go 4 to 3, 2 and 1, with a warning at each.
    answer_after_a_minute(3);
    CallerScreen caller = host.caller_screen();
    EXPECT_NE(host.line.sent.find("\x1b[20;3HWarning - 3 minutes remaining!"), std::string::npos);
    EXPECT_NE(host.line.sent.find("\x1b[20;3HWarning - 2 minutes remaining!"), std::string::npos);
    EXPECT_NE(host.line.sent.find("\x1b[20;3HWarning - 1 minutes remaining!"), std::string::npos);
    EXPECT_EQ(state.last_warning, 1);
    host.pause_for(60s);
    // The fourth tick leaves no minutes, so this ENTER answers the time limit's prompt and
    // read_input throws without an answer.
    host.caller_types("\r");
    EXPECT_THROW(terminal::read_input(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::time_limit);
    EXPECT_EQ(host.caller_screen().text(1, 1, 29), "Time Limit has been Exceeded!");
}

TEST_F(MinuteTick, ACallerWithOneMinuteLeavesAtTheFirstTickWithoutAWarning)
{
    // The first tick takes this to 0, so there is no remaining minute to warn about.
    state.minutes_left = 1;
    terminal::arm_events(host.door);
    host.pause_for(60s);
    host.caller_types("\r");
    EXPECT_THROW(terminal::read_input(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::time_limit);
    EXPECT_EQ(host.line.sent.find("Warning"), std::string::npos);
}

TEST_F(MinuteTick, InLocalModeTheTimeLimitShowsOnlyThePrompt)
{
    state.minutes_left = 1;
    state.started_as = StartedAs::local;
    // Scripted first, because minute_tick itself waits at the prompt and in LOCAL mode listens to
    // the sysop's keyboard.
    host.sysop_types("\r");
    EXPECT_THROW(terminal::minute_tick(host.door), VisitEnded);
    EXPECT_EQ(grid_text(host.sysop_screen(), 1, 1, 80).find("Time Limit"), std::string::npos);
    EXPECT_EQ(state.exit_reason, ExitReason::time_limit);
}

// No tick comes while the time limit's own tick runs, so its prompt keeps its own time: a caller who stays
// silent there leaves after the inactivity limit as if ENTER had been pressed, and F10 works meanwhile.
TEST_F(MinuteTick, TheTimeLimitPromptGoesOnAfterThreeQuietMinutesAndF10StillWorks)
{
    // F10 starts with a NUL byte, so the length has to be given.
    const std::string f10("\0\x44", 2);
    const struct {
        const char* what;
        bool f10_after_a_minute;
        ExitReason ending;
    } cases[] = {{"three quiet minutes", false, ExitReason::time_limit}, {"F10", true, ExitReason::sysop_key}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost fresh;
        terminal::set_colour_mode(fresh.door.state);
        fresh.door.state.minutes_left = 1;
        terminal::arm_events(fresh.door);
        fresh.pause_for(60s); // the tick comes, and its prompt waits
        if (c.f10_after_a_minute) {
            // The first minute brings the tick; this second one passes inside its prompt, so F10
            // arrives there and not at the question.
            fresh.pause_for(60s);
            fresh.sysop_types(f10);
        }
        EXPECT_THROW(terminal::read_input(fresh.door), VisitEnded);
        EXPECT_EQ(fresh.door.state.exit_reason, c.ending);
        if (!c.f10_after_a_minute) {
            // The tick comes at 60 seconds and the prompt waits three minutes more, so the silent
            // visit ends at 240 seconds or later, but before 300.
            EXPECT_GE(fresh.clock.elapsed, 60s + 3min);
            EXPECT_LT(fresh.clock.elapsed, 60s + 4min);
        }
    }
}

} // namespace
} // namespace pegola::testing
