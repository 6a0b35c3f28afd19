/*
 * Presses F10 at the sysop's keyboard during read_input and checks that the visit ends for that
 * reason, with the farewell lines on the caller's screen.
 */
#include <gtest/gtest.h>

#include "door/base/visit_end.h"
#include "door/terminal/events.h"
#include "door/terminal/sysop_key.h"
#include "tests/terminal/time_limit_fixture.h"

namespace pegola::testing {
namespace {

using namespace std::chrono_literals;
using terminal::Attribute;

class SysopKey : public TimeLimit {};

TEST_F(SysopKey, F10SendsTheCallerBackWithItsOwnLines)
{
    terminal::arm_events(host.door);
    host.sysop_types(std::string("\0\x44", 2));
    EXPECT_THROW(terminal::read_input(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::sysop_key);
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.text(3, 1, 47), "Sysop has requested that you return to Test BBS");
    // Column 40 is the T of Test BBS, after 39 characters of fixed wording, so this checks the
    // colour of the board's name.
    EXPECT_EQ(caller.colour(3, 40), Attribute::of(14, 0));
    EXPECT_EQ(caller.text(6, 1, 57), std::string(15, ' ') + "Closing the Door and Returning to Test BBS");
    EXPECT_EQ(caller.text(7, 1, 34), std::string(20, ' ') + "Please Wait...");
}

} // namespace
} // namespace pegola::testing
