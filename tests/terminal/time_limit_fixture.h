// A visit on fakes for the status bar, the minute tick and the sysop key: a colour caller with 45 minutes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {

class TimeLimit : public ::testing::Test {
protected:
    TimeLimit()
    {
        terminal::set_colour_mode(state);
        state.caller_name = "JANE ROE";
        state.link_label = "Current";
        state.bbs_type = "GAP";
        state.bbs_name = "Test BBS";
        state.minutes_left = 45;
    }
    std::string status(int row, int col, int count) { return grid_text(host.sysop_screen(), row, col, count); }
    // One answer per minute: the caller waits a minute at each prompt, then types.
    void answer_after_a_minute(int answers)
    {
        for (int i = 0; i < answers; ++i) {
            host.pause_for(std::chrono::seconds(60));
            host.caller_types("A");
            terminal::read_input(host.door);
        }
    }
    FakeHost host;
    DoorState& state = host.door.state;
};

} // namespace pegola::testing
