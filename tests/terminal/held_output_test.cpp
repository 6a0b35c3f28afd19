// A caller who holds output (XOFF, CTS low): the door waits for the line while it takes its events.
#include <gtest/gtest.h>

#include <functional>

#include "door/base/visit_end.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/instructions.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"
#include "door/terminal/status_bar.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {
namespace {

using namespace std::chrono_literals;

// The length is needed because the key begins with a NUL byte, at which a string built from the
// literal alone would end.
const std::string f10("\0\x44", 2);

// Tests of other limits pass 60 minutes so that the time limit stays far off; those about the
// clock pass 2 or 10.
void set_up_visit(FakeHost& host, int minutes)
{
    auto& s = host.door.state;
    terminal::set_colour_mode(s);
    s.caller_name = "JANE ROE";
    s.link_label = "Current";
    s.bbs_type = "GAP";
    s.bbs_name = "Test BBS";
    s.minutes_left = static_cast<std::int16_t>(minutes);
    terminal::arm_events(host.door);
}

// Runs a step of the visit; the exit reason when it ended the visit, nothing when it returned.
std::optional<ExitReason> run(FakeHost& host, const std::function<void()>& step)
{
    // Only the end of a visit is caught, and the reason is read from the door's state. Anything
    // else thrown goes through and fails the test.
    try {
        step();
        return std::nullopt;
    } catch (const VisitEnded&) {
        return host.door.state.exit_reason;
    }
}

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // Runs through 90 printable characters from the space on and then repeats: i = 89 gives y and
    // i = 90 the space again. No control byte gets in that could move the cursor.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(' ' + i % 90);
    return bytes;
}

// Numbered lines, so that any piece of the file is found only where it stands.
std::string numbered_lines(std::size_t size)
{
    std::string bytes;
    // Starting at 1000000 keeps the numbers at seven digits, so each line is 14 bytes with its
    // line end. The resize may cut the last one short.
    for (int n = 0; bytes.size() < size; ++n) bytes += "line " + std::to_string(1000000 + n) + "\r\n";
    bytes.resize(size);
    return bytes;
}

// What the caller has been sent, and what still waits in the line for the caller to release output.
std::string handed_to_line(const FakeHost& host) { return host.line.sent + host.line.queued; }

TEST(HeldOutput, WhatWaitsGoesOutWholeAndInOrderAsItWouldHaveUnheld)
{
    struct Case {
        const char* what;
        long hold_after_bytes; // -1: the caller never holds output
    };
    // The unheld case must stay first, since it fills the text that the others are compared with.
    // The numbers are bytes sent before the hold, each meant to fall inside a different part of
    // the same output.
    const Case cases[] = {{"never held", -1},
                          {"held in the colour sequence", 3},
                          {"held in the text", 20},
                          {"held in the instructions file", 1500},
                          {"held in the prompt", 4080}};
    std::string unheld;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        set_up_visit(host, 60);
        write_file(host.folder / "PEGOLA.HLP", pattern(4000));
        host.line.hold_after_bytes = c.hold_after_bytes;
        // Laid out in advance and played back while the door waits: 30 s of holding, the release,
        // then the answer. The pause stays well below the three minutes after which a line that
        // does not move counts as lost.
        host.pause_for(30s);
        host.caller_releases_output();
        host.caller_types("y");

        terminal::write_at(host.door, 5, 12, Colour::red, "Hello");
        terminal::write_line(host.door, " world");
        host.caller_types("x");
        terminal::show_instructions(host.door);
        ASSERT_TRUE(host.line.queued.empty());
        EXPECT_EQ(host.door.state.input_text, "Y") << "the answer came after the release";
        if (c.hold_after_bytes < 0) {
            unheld = host.line.sent;
            EXPECT_EQ(host.clock.waits_for_room, 0);
            continue;
        }
        EXPECT_EQ(host.line.sent, unheld) << "held output must reach the caller exactly as it would have unheld";
        EXPECT_GT(host.clock.waits_for_room, 0) << "the door waits on the line's handle for room";
    }
}

TEST(HeldOutput, TheSysopsScreenIsDrawnAndF10TakenWhileASendWaits)
{
    FakeHost host;
    set_up_visit(host, 60);
    bool drawn_while_held = false;
    // Checked inside the callback because only there can a drawing made during the hold be told
    // from one made after it.
    host.sysop_terminal.on_present = [&](const terminal::ScreenGrid& grid) {
        if (host.line.held && grid_text(grid, 1, 1, 9) == "Held text") drawn_while_held = true;
    };
    host.line.held = true;
    host.pause_for(20s);
    host.sysop_types(f10);

    // The pause and the key are met inside write_line, so the call never returns normally: the key
    // ends the visit from within the waiting send.
    EXPECT_EQ(run(host, [&] { terminal::write_line(host.door, "Held text"); }), ExitReason::sysop_key);
    EXPECT_TRUE(drawn_while_held);
    EXPECT_TRUE(host.line.held) << "F10 does not wait for the caller to release output";
    EXPECT_TRUE(host.line.sent.empty());

    // Lets go only after the visit has ended, to show that the held text was kept and goes out
    // ahead of the farewell.
    host.line.held = false;
    host.line.line_push_output();
    EXPECT_TRUE(host.line.sent.starts_with("Held text\r\n")) << "what waited goes first";
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.text(3, 1, 47), "Sysop has requested that you return to Test BBS");
}

TEST(HeldOutput, MinuteTicksCountWhileASendWaits)
{
    FakeHost host;
    set_up_visit(host, 10);
    terminal::draw_status_line(host.door);
    host.line.held = true;
    // The pauses add up to 150 s, which holds the ticks at 60 s and 120 s but not the one at 180
    // s, so 10 minutes become 8.
    host.pause_for(60s);
    host.pause_for(60s);
    host.pause_for(30s);
    host.caller_releases_output();
    terminal::write_line(host.door, "Held text");
    EXPECT_EQ(host.door.state.minutes_left, 8);
    // The spaces after the 8 matter: they show that the second digit of the earlier 10 was wiped.
    EXPECT_EQ(grid_text(host.sysop_screen(), 24, 76, 5), " 8   ");
    EXPECT_EQ(host.caller_screen().text(2, 1, 9), "Held text");
}

TEST(HeldOutput, TheTimeLimitEndsTheVisitOnTimeWhileTheCallerHoldsOutput)
{
    FakeHost host;
    set_up_visit(host, 2);
    host.line.held = true;
    EXPECT_EQ(run(host, [&] { terminal::write_line(host.door, "Held text"); }), ExitReason::time_limit);
    // With 2 minutes left the first tick, at 60 s, gives the one-minute warning and the second, at
    // 120 s, ends the visit. No release is scripted, so a send that waited without taking ticks
    // would run on past that.
    EXPECT_GE(host.clock.elapsed, 120s);
    EXPECT_LT(host.clock.elapsed, 121s) << "the visit ends at the second tick, not when the caller lets go";

    const std::string queued = host.line.queued;
    EXPECT_NE(queued.find("Warning - 1 minutes remaining!"), std::string::npos);
    EXPECT_NE(queued.find("Time Limit has been Exceeded!"), std::string::npos);
    EXPECT_EQ(queued.find("Press ["), std::string::npos) << "no prompt for a caller who cannot see it";
}

TEST(HeldOutput, ALineThatTakesNothingForThreeMinutesIsALostCarrier)
{
    FakeHost host;
    set_up_visit(host, 60);
    // Twice the caller holds output for most of the limit, then lets the line move: no ending.
    for (int hold = 0; hold < 2; ++hold) {
        host.line.held = true;
        host.pause_for(170s);
        host.caller_releases_output();
        ASSERT_EQ(run(host, [&] { terminal::write_line(host.door, "moved " + std::to_string(hold)); }), std::nullopt);
    }
    const auto held_from = host.clock.elapsed;
    host.line.held = true;
    EXPECT_EQ(run(host, [&] { terminal::write_line(host.door, "never taken"); }), ExitReason::carrier_lost);
    EXPECT_GE(host.clock.elapsed - held_from, terminal::held_output_limit);
    EXPECT_LT(host.clock.elapsed - held_from, terminal::held_output_limit + 1s);
    EXPECT_FALSE(host.door.state.on_line());
    // Exactly one close: the ending must not close the line again after the lost carrier has done
    // so.
    EXPECT_EQ(host.line.closes, 1);
    EXPECT_EQ(grid_text(host.sysop_screen(), 2, 1, 19), "Carrier Dropped !!!");
}

TEST(HeldOutput, TheInactivityLimitCountsFromThePrompt)
{
    struct Case {
        const char* what;
        std::chrono::seconds late;        // how long ticks had been held before the prompt
        std::chrono::seconds prompt_sent; // how long the prompt waited in the line after read_input began
        std::chrono::seconds ends_after;  // the inactivity ending, counted from read_input's start
    };
    // Inactivity is counted in minute ticks after the prompt has gone out. In the last case it
    // leaves at 100 s, so the ticks at 120, 180 and 240 s count and the visit ends at 240 s;
    // counted from read_input it would end at 180 s. In the second, ticks already overdue must not
    // shorten the wait.
    const Case cases[] = {
        {"on time", 0s, 0s, 180s},
        {"two ticks overdue", 130s, 0s, 180s},
        {"prompt queued by the exit path", 0s, 100s, 240s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        set_up_visit(host, 60);
        // Moves the clock without letting the door take its events, which leaves the ticks overdue
        // when the prompt is written.
        host.clock.elapsed += c.late;
        if (c.prompt_sent > 0s) {
            // Without this, write_in would itself wait out the hold, and the prompt would be gone
            // before read_input starts.
            terminal::begin_ending(host.door); // the exit path's sends only queue
            host.line.held = true;
            host.pause_for(c.prompt_sent);
            host.caller_releases_output();
        }
        terminal::write_in(host.door, Colour::cyan, "Do you wish to see the score's (Y) / N : ");
        const auto start = host.clock.elapsed;
        EXPECT_EQ(run(host, [&] { terminal::read_input(host.door); }), ExitReason::inactivity);
        EXPECT_GE(host.clock.elapsed - start, c.ends_after - 1s);
        EXPECT_LE(host.clock.elapsed - start, c.ends_after + 1s);
    }
}

TEST(HeldOutput, ACallerWhoHoldsOutputAtAPromptAndTypesNothingLeavesAtTheThirdTick)
{
    FakeHost host;
    set_up_visit(host, 60);
    terminal::write_in(host.door, Colour::cyan, "Enter the number of your choice: ");
    ASSERT_TRUE(host.line.queued.empty()) << "the prompt went out before the caller held output";
    host.line.held = true;
    // The prompt went out at 0 s, so the third tick falls at 180 s. The message then finds the
    // line held and may only be queued; waiting for room would delay the ending.
    EXPECT_EQ(run(host, [&] { terminal::read_input(host.door); }), ExitReason::inactivity);
    EXPECT_GE(host.clock.elapsed, 180s);
    EXPECT_LT(host.clock.elapsed, 181s) << "the ending must not wait for the caller to let go";
    EXPECT_EQ(grid_text(host.sysop_screen(), 3, 1, 22), "No input in 3 minutes!");
    EXPECT_NE(host.line.queued.find("No input in 3 minutes!"), std::string::npos) << "queued for the caller";
}

TEST(HeldOutput, ASendThatOnlyQueuesStillWaitsOncePastTheQueuesLimit)
{
    struct Case {
        const char* what;
        bool released; // after a while, or never
        std::optional<ExitReason> ending;
    };
    const Case cases[] = {{"released", true, std::nullopt}, {"held for good", false, ExitReason::carrier_lost}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        set_up_visit(host, 60);
        host.line.queue_limit = 1000;
        host.line.held = true;
        // From here on sends queue without waiting, but the 20 KiB text is far beyond the queue
        // limit of 1000 bytes, so this one has to wait for room all the same.
        terminal::begin_ending(host.door);
        if (c.released) {
            host.pause_for(20s);
            host.caller_releases_output();
        }
        const std::string long_text = numbered_lines(20 * 1024);
        EXPECT_EQ(run(host, [&] { terminal::send_to_caller(host.door, long_text); }), c.ending);
        if (c.released) {
            // Sent and queued are taken together, because the end of the text may still stand in
            // the queue when the call returns. Nothing may be missing, doubled or out of order.
            EXPECT_EQ(handed_to_line(host), long_text);
        } else {
            EXPECT_LT(host.line.queued.size(), long_text.size()) << "the queue grew past its limit";
            EXPECT_GE(host.clock.elapsed, terminal::held_output_limit);
            EXPECT_LT(host.clock.elapsed, terminal::held_output_limit + 1s);
        }
    }
}

TEST(HeldOutput, F10WhileTheQueueIsFullEndsTheVisitAtOnce)
{
    FakeHost host;
    set_up_visit(host, 60);
    host.line.queue_limit = 1000;
    host.line.held = true;
    host.pause_for(2s);
    host.sysop_types(f10);
    // The sysop's farewell finds the queue full; it is not waited for.
    EXPECT_EQ(run(host, [&] { terminal::send_to_caller(host.door, numbered_lines(20 * 1024)); }),
              ExitReason::sysop_key);
    // The key comes after 2 s. Waiting for room for the farewell would take until the held-output
    // limit, so anything under 10 s shows that it did not wait.
    EXPECT_LT(host.clock.elapsed, 10s);
    EXPECT_EQ(grid_text(host.sysop_screen(), 3, 1, 47), "Sysop has requested that you return to Test BBS");
}

TEST(HeldOutput, F10DuringALongInstructionsFileCutsItShort)
{
    FakeHost host;
    set_up_visit(host, 60);
    const std::string file = numbered_lines(200 * 1024);
    write_file(host.folder / "PEGOLA.HLP", file);
    // The hold begins after 20 KiB of a 200 KiB file, so most of the file is still unsent when F10
    // comes 2 s later.
    host.line.hold_after_bytes = 20 * 1024;
    host.pause_for(2s);
    host.sysop_types(f10);
    EXPECT_EQ(run(host, [&] { terminal::show_instructions(host.door); }), ExitReason::sysop_key);
    const std::string handed = handed_to_line(host);
    const auto goodbye = handed.find("Sysop has requested that you return to ");
    ASSERT_NE(goodbye, std::string::npos);
    // The goodbye may stand at most 2 KiB past the point where the hold began, which leaves room
    // for a piece of the file already queued but not for the rest.
    EXPECT_LT(goodbye, 22u * 1024) << "the rest of the file must not go out ahead of the goodbye";
    // A 64-byte piece spans several of the 14-byte numbered lines, so it can match only its own
    // place 30 KiB into the file, well past the cut.
    EXPECT_EQ(handed.find(file.substr(30 * 1024, 64)), std::string::npos);
}

} // namespace
} // namespace pegola::testing
