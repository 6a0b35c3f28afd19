/*
 * Drives read_input, timed_pause and the press_enter prompts through a door built on fakes with a
 * fake clock. A test scripts pieces from the caller or the sysop, or a hang-up, makes the call,
 * then compares the answer in state.input_text, the bytes sent, the two screens and the clock's
 * elapsed time and wait count. Input has to be scripted before the call, because read_input comes
 * back only with an answer or by throwing VisitEnded. Some tests swap the line or its framing to
 * reach the paths that a serial line does not take.
 */
#include <gtest/gtest.h>

#include "door/base/visit_end.h"
#include "door/line/line.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {
namespace {

using namespace std::chrono_literals;

class ReadInput : public ::testing::Test {
protected:
    ReadInput()
    {
        terminal::set_colour_mode(state);
        terminal::arm_events(host.door);
        // Enough minutes that three silent ticks reach the inactivity ending long before the time
        // limit could end the visit.
        state.minutes_left = 60;
    }
    // Runs read_input; true when it returned, false when the visit ended.
    bool read()
    {
        // Only VisitEnded becomes a result; another exception passes through and fails the test.
        try {
            terminal::read_input(host.door);
            return true;
        } catch (const VisitEnded&) {
            return false;
        }
    }
    FakeHost host;
    // Refers into host, so host must stay declared above it: members are initialised in
    // declaration order.
    DoorState& state = host.door.state;
};

TEST_F(ReadInput, AnswersAsTheCallerTypesThem)
{
    struct Case {
        const char* label;
        // Each string is one piece that arrives by itself, so {"\r\n", "2"} is two arrivals and
        // {"ab"} is one.
        std::vector<std::string> keys;
        bool echo_off;
        const char* answer;
        const char* sent;
    };
    const Case cases[] = {
        {"enter alone", {"\r"}, false, "", "\r\n"},
        {"a small letter comes back capital, echoed", {"y"}, false, "Y", "Y\r\n"},
        {"echo off still breaks the line", {"d"}, true, "D", "\r\n"},
        {"a backspace is ignored", {"\b", "a"}, false, "A", "A\r\n"},
        {"a caller's cursor key is ignored", {"\x1b[A", "1"}, false, "1", "1\r\n"},
        {"cr lf in one piece is ignored", {"\r\n", "2"}, false, "2", "2\r\n"},
        {"two letters together are one answer", {"ab"}, false, "AB", "AB\r\n"},
        {"a cr with a letter is part of the answer, not shown", {"1\r"}, false, "1\r", "1\r\n"},
        {"del and bytes above 126 are ignored", {"\x7f", "\xe9", "~"}, false, "~", "~\r\n"},
    };
    for (const auto& c : cases) {
        // A new host for each row keeps the bytes sent and the answer of one case out of the next.
        FakeHost fresh;
        terminal::set_colour_mode(fresh.door.state);
        fresh.door.state.echo_off = c.echo_off;
        for (const auto& key : c.keys) fresh.caller_types(key);
        terminal::read_input(fresh.door);
        EXPECT_EQ(fresh.door.state.input_text, c.answer) << c.label;
        // The sent text shows what was echoed. For the piece "1\r" the answer keeps its CR, but
        // the line gets "1\r\n", where the CR belongs to the closing line break; echoing the CR as
        // well would give "1\r\r\n".
        EXPECT_EQ(fresh.line.sent, c.sent) << c.label;
    }
}

TEST_F(ReadInput, TheSysopsKeysAnswerTooAndFunctionKeysAreIgnored)
{
    // The length is given because the key begins with a NUL byte; without it the string would end
    // there and be empty.
    host.sysop_types(std::string("\0\x3B", 2)); // F1
    host.sysop_types("n");
    ASSERT_TRUE(read());
    EXPECT_EQ(state.input_text, "N");
    EXPECT_EQ(grid_text(host.sysop_screen(), 1, 1, 1), "N");
    EXPECT_EQ(host.console.cursor_row(), 2);
}

TEST_F(ReadInput, BytesTypedAheadAreDiscarded)
{
    // These bytes are on the line before read_input begins, while caller_types supplies what
    // arrives once it is waiting. Without the discard the answer would start with the 4.
    host.line.waiting = {'4', '\r'};
    host.caller_types("3");
    ASSERT_TRUE(read());
    EXPECT_EQ(state.input_text, "3");
}

TEST_F(ReadInput, AHostileStreamNeverReachesEitherScreenUnfiltered)
{
    std::string noise;
    // 7919 is odd, so i * 7919 modulo 256 runs through all 256 byte values in every 256 steps: 0,
    // 239, 222 and so on. The largest product, 19999 * 7919, is about 158 million and fits an int.
    for (int i = 0; i < 20000; ++i) noise += static_cast<char>((i * 7919) % 256);
    host.caller_types(noise);
    host.caller_types("\x1b");
    host.caller_types("q");
    // The noise splits into an unknown number of answers, so the loop reads until the script is
    // used up. The bound of 200 stops it if the script never finishes, and then the last check
    // fails because Q was not reached.
    for (int answers = 0; answers < 200 && !host.script_done(); ++answers) ASSERT_TRUE(read());
    for (char c : host.line.sent) {
        // Where char is signed, a byte above 127 would be negative; the cast gives the range test
        // and the failure message the real value.
        auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\r' || byte == '\n' || (byte >= 32 && byte <= 126)) << int(byte);
    }
    EXPECT_EQ(state.input_text, "Q");
}

TEST_F(ReadInput, ThreeMinuteTicksWithoutAKeyEndTheVisit)
{
    // Nothing is scripted, so only the minute ticks pass: 60 minutes become 57 and the third tick
    // ends the visit.
    EXPECT_FALSE(read());
    EXPECT_EQ(state.exit_reason, ExitReason::inactivity);
    EXPECT_EQ(state.minutes_left, 57);
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.text(3, 1, 22), "No input in 3 minutes!");
    EXPECT_EQ(caller.colour(3, 1), terminal::Attribute::of(14, 0));
    EXPECT_EQ(caller.text(5, 1, 19), "Exiting the game...");
    EXPECT_GE(host.clock.elapsed, 180s);
    // The ending may come less than a second after the third tick, so a fourth minute cannot slip
    // in.
    EXPECT_LT(host.clock.elapsed, 181s);
}

TEST_F(ReadInput, ACallerWhoTypesNothingWakesTheDoorOnlyForTheMinuteTicks)
{
    // Every wait of the fake clock is a wake-up of the process; an idle door should cost nothing between
    // ticks. A modem line, whose DCD nothing wakes a wait for, is still looked at twice a second.
    struct Case {
        const char* label;
        bool on_line;
        bool carrier_wakes;
        // Three is one wait per minute tick. For the modem line, two looks a second over 180
        // seconds make 360, and both upper bounds leave a few waits to spare.
        long fewest_waits;
        long most_waits;
    };
    const Case cases[] = {
        {"a socket or pty line", true, true, 3, 6},
        {"the sysop's keyboard in LOCAL mode", false, false, 3, 6},
        {"a modem line", true, false, 360, 366},
    };
    for (const auto& c : cases) {
        FakeHost fresh;
        fresh.line.carrier_wakes = c.carrier_wakes;
        if (!c.on_line) fresh.door.state.started_as = StartedAs::local;
        terminal::arm_events(fresh.door);
        fresh.door.state.minutes_left = 60;
        EXPECT_THROW(terminal::read_input(fresh.door), VisitEnded) << c.label;
        EXPECT_EQ(fresh.door.state.exit_reason, ExitReason::inactivity) << c.label;
        EXPECT_GE(fresh.clock.elapsed, 180s) << c.label;
        EXPECT_LT(fresh.clock.elapsed, 181s) << c.label;
        EXPECT_GE(fresh.clock.waits, c.fewest_waits) << c.label;
        EXPECT_LE(fresh.clock.waits, c.most_waits) << c.label;
    }
}

// A stream line finds its end only when it looks for input: the carrier is there until the first look.
class StreamThatEndsAtTheFirstLook final : public line::Line {
public:
    void line_open(const line::LineSettings&, std::int16_t&) override {}
    void line_close() override {}
    void line_purge_input() override {}
    std::int16_t line_has_input() override
    {
        // Looking for input is what changes the carrier's state, so a carrier check made before
        // this call says the caller is there and one made after it says the caller is gone.
        ended = true;
        return 0;
    }
    std::uint8_t line_read_byte() override { return 0; }
    std::int16_t line_carrier_lost() override { return ended ? 1 : 0; }
    void line_send(std::string_view) override {}
    bool carrier_wakes_waits() const override { return true; }
    // Once the carrier is lost there is nothing left to watch.
    int wait_handle() const override { return -1; }

    bool ended = false;
};

TEST_F(ReadInput, AStreamWhoseEndIsFoundWhileLookingForAKeyEndsTheVisitWithoutWaiting)
{
    StreamThatEndsAtTheFirstLook stream;
    // The door gets this stream in place of the host's line but keeps the host's clock, so
    // host.clock.waits counts the waits of this door.
    Door door{stream, host.console, host.clock, host.random};
    // With no hang-up asked for by the BBS, the carrier_lost ending can come only from the stream.
    door.hangup_requested = [] { return false; };
    terminal::arm_events(door);
    door.state.minutes_left = 60;
    EXPECT_THROW(terminal::read_input(door), VisitEnded);
    EXPECT_EQ(door.state.exit_reason, ExitReason::carrier_lost);
    // Zero waits means the carrier is looked at again between the empty look for a key and the
    // sleep.
    EXPECT_EQ(host.clock.waits, 0) << "a lost caller's node waited for the next tick before it was freed";
}

TEST_F(ReadInput, ALostCarrierEndsTheVisitAndNothingMoreIsSent)
{
    host.caller_hangs_up();
    EXPECT_FALSE(read());
    EXPECT_EQ(state.exit_reason, ExitReason::carrier_lost);
    EXPECT_FALSE(state.on_line());
    EXPECT_EQ(host.line.closes, 1);
    EXPECT_EQ(grid_text(host.sysop_screen(), 2, 1, 19), "Carrier Dropped !!!");
    // Copied after the visit has ended, so the comparison below measures write_line alone.
    std::string sent_before = host.line.sent;
    terminal::write_line(host.door, "closing lines go to the sysop only");
    EXPECT_EQ(host.line.sent, sent_before);
}

TEST_F(ReadInput, AHangUpFromTheBbsCountsAsALostCarrier)
{
    host.bbs_hangs_up();
    EXPECT_FALSE(read());
    EXPECT_EQ(state.exit_reason, ExitReason::carrier_lost);
}

TEST_F(ReadInput, LocalModeReadsTheKeyboardOnlyAndNeverLosesTheCarrier)
{
    state.started_as = StartedAs::local;
    // A carrier check would end the visit here, so an answer proves that none was made.
    host.line.carrier = false;
    host.caller_types("9");
    host.sysop_types("7");
    ASSERT_TRUE(read());
    EXPECT_EQ(state.input_text, "7");
    EXPECT_TRUE(host.line.sent.empty());
}

class Pause : public ::testing::Test {
protected:
    FakeHost host;
};

TEST_F(Pause, AnOrdinaryPauseEndsByTheClockAfterThreeToFourSeconds)
{
    // The start within the second decides the length of the pause, so the rows take its beginning,
    // its middle and its last hundredth.
    for (int hundredths : {0, 37, 99}) {
        FakeHost fresh;
        fresh.clock.start.hundredths = hundredths;
        terminal::timed_pause(fresh.door);
        EXPECT_GE(fresh.clock.elapsed, 3000ms) << hundredths;
        // Leaves 100 ms beyond four seconds for the last nap to overshoot.
        EXPECT_LE(fresh.clock.elapsed, 4100ms) << hundredths;
        EXPECT_LT(fresh.clock.waits, 100) << "an ordinary pause naps, it does not count passes";
    }
}

// The starts lie 52200, 300 and 50 seconds after midnight, which puts them in the three ranges
// named below.
TEST_F(Pause, AnOrdinaryPauseWakesTheDoorOnlyAFewTimes)
{
    // Whole seconds of the clock (from 1000 s after midnight), tenths (100 to 1000 s) and hundredths.
    const LocalTime starts[] = {{2026, 12, 23, 14, 30, 0, 0},
                                {2026, 12, 23, 14, 30, 0, 37},
                                {2026, 12, 23, 14, 30, 0, 99},
                                {2026, 12, 23, 0, 5, 0, 37},
                                {2026, 12, 23, 0, 0, 50, 37}};
    for (const auto& start : starts) {
        FakeHost fresh;
        fresh.clock.start = start;
        terminal::timed_pause(fresh.door);
        const std::string label = std::to_string(start.hour) + ":" + std::to_string(start.minute) + ":" +
                                  std::to_string(start.second) + "." + std::to_string(start.hundredths);
        EXPECT_GE(fresh.clock.elapsed, 3000ms) << label;
        EXPECT_LE(fresh.clock.elapsed, 4100ms) << label;
        EXPECT_LE(fresh.clock.waits, 6) << label << ": each wake-up of an idle door costs processor time";
    }
}

TEST_F(Pause, APauseAcrossMidnightEndsAfterThreeThousandPasses)
{
    // Two seconds before midnight, so the time of day falls back to zero before three seconds are
    // over and cannot end the pause; the count of passes does.
    host.clock.start = {2026, 12, 23, 23, 59, 58, 0};
    terminal::timed_pause(host.door);
    // One less than the 3000 passes, since the last pass ends the pause without another wait.
    EXPECT_EQ(host.clock.waits, 2999);
    EXPECT_GT(host.clock.elapsed, 4s) << "3000 passes must outlast an ordinary pause";
}

TEST_F(Pause, PressEnterPromptsAndTakesAnyKey)
{
    terminal::set_colour_mode(host.door.state);
    host.caller_types("x");
    terminal::press_enter_bottom(host.door);
    CallerScreen caller = host.caller_screen();
    // The key's echo lands where the cursor was left: over the closing bracket.
    EXPECT_EQ(caller.text(23, 28, 25), "PRESS [ENTERX TO CONTINUE");
    EXPECT_EQ(caller.colour(23, 28), terminal::Attribute::of(12, 0));
    // The prompt starts in column 28 and "PRESS [" is seven characters long, so column 35 holds
    // the first E of ENTER.
    EXPECT_EQ(caller.colour(23, 35), terminal::Attribute::of(14, 0));
    EXPECT_EQ(host.door.state.out_row, 21);
    EXPECT_EQ(host.door.state.out_col, 28);

    // Row 0 means no cursor position is sent, so this prompt is centred by 25 leading spaces.
    host.door.state.out_row = 0;
    host.caller_types("\r");
    terminal::press_enter(host.door);
    // Searched for instead of compared whole, because the line still holds the bytes of the first
    // prompt.
    EXPECT_NE(host.line.sent.find(std::string(25, ' ') + "Press [\x1b[1;31;40mENTER\x1b[1;33;40m] to continue..."),
              std::string::npos);
}

struct StreamKeysCase {
    const char* label;
    std::string typed_ahead; // waiting on the line before the first read_input
    terminal::TypeAhead type_ahead;
    std::vector<std::string> pieces;  // arriving afterwards, one per wait
    // One entry for each read_input; an empty string is ENTER, while an ignored key has no entry
    // at all.
    std::vector<std::string> answers; // of successive read_inputs
};

TEST(ReadInputOnAStream, EachByteIsAKeyAndAnEscapeSequenceIsOne)
{
    using terminal::TypeAhead;
    // In the row with "\r", "\n", "6" the first question takes the CR as an empty answer. The LF
    // then arrives during the second question and is dropped as the rest of the same ENTER, so
    // that question answers 6 and not an empty string.
    const StreamKeysCase cases[] = {
        {"three keys in one packet", "666", TypeAhead::kept, {}, {"6", "6", "6"}},
        {"letters and ENTER", "y\r6", TypeAhead::kept, {}, {"Y", "", "6"}},
        {"a cursor key is one ignored key", "\x1b[AY", TypeAhead::kept, {}, {"Y"}},
        {"a long sequence too", "\x1b[1;5Cn", TypeAhead::kept, {}, {"N"}},
        {"an SS3 key is one ignored key", "\x1bOPn", TypeAhead::kept, {}, {"N"}},
        {"a lone ESC leaves the key after it", "\x1bq", TypeAhead::kept, {}, {"Q"}},
        {"ESC ESC and a sequence", "\x1b\x1b[B2", TypeAhead::kept, {}, {"2"}},
        {"a lone LF is ENTER", "y\n6", TypeAhead::kept, {}, {"Y", "", "6"}},
        {"CR LF is one ENTER", "y\r\n6", TypeAhead::kept, {}, {"Y", "", "6"}},
        {"LF LF is two", "\n\n6", TypeAhead::kept, {}, {"", "", "6"}},
        {"the LF of CR LF after a question began", "", TypeAhead::discarded, {"\r", "\n", "6"}, {"", "6"}},
        {"a question discards keys typed before it", "666", TypeAhead::discarded, {"Y"}, {"Y"}},
        {"and a sequence after it is still one key", "666", TypeAhead::discarded, {"\x1b[Az"}, {"Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeHost host;
        // Must be set before the first read_input; with per_key framing the burst "666" is three
        // answers, not one.
        host.line.framing = line::KeyFraming::per_key;
        terminal::set_colour_mode(host.door.state);
        host.door.state.minutes_left = 60;
        host.line.waiting.assign(c.typed_ahead.begin(), c.typed_ahead.end());
        for (const auto& piece : c.pieces) host.caller_types(piece);
        std::string echoed;
        for (const std::string& answer : c.answers) {
            // With TypeAhead::kept, bytes left over by one call answer the next, which is why rows
            // without pieces can still give several answers.
            terminal::read_input(host.door, c.type_ahead);
            EXPECT_EQ(host.door.state.input_text, answer);
            // For "y\r6" this builds "Y\r\n\r\n6\r\n". An ignored sequence adds nothing, so a
            // stray byte of it on the line breaks the match.
            echoed += answer + "\r\n";
        }
        EXPECT_EQ(host.line.sent, echoed) << "nothing of a sequence is echoed";
    }
}

TEST(ReadInputOnAStream, ASerialLineStillTakesABurstAsOneKeyAndDiscardsTypeAheadWhateverIsAsked)
{
    // The framing is left at the fake line's default, under which a piece is judged whole: "66" is
    // one answer.
    FakeHost host;
    terminal::set_colour_mode(host.door.state);
    host.door.state.minutes_left = 60;
    host.line.waiting = {'6', '6'};
    host.caller_types("66");
    terminal::read_input(host.door, terminal::TypeAhead::kept);
    EXPECT_EQ(host.door.state.input_text, "66");
    // A serial caller's LF is no ENTER: its bytes are taken as they have always been.
    host.caller_types("\n");
    host.caller_types("Y");
    terminal::read_input(host.door);
    EXPECT_EQ(host.door.state.input_text, "Y");
}

} // namespace
} // namespace pegola::testing
