// A cursor key that reaches the door in two pieces, over every kind of line the door is given: read_input
// takes it as the one key it is, its keypad digit in the game.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/line/stream_line.h"
#include "door/line/telnet_line.h"
#include "door/line/tty_line.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "tests/line/stream_ends.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {
namespace {

using line::testing::StreamEnds;
using line::testing::StreamKind;

// The real clock, except that the caller sends the next piece each time the door is about to wait: each piece
// arrives on its own, after the door has taken the one before.
class PiecesClock final : public Clock {
public:
    LocalTime local_now() override { return system_.local_now(); }
    Instant monotonic_now() override { return system_.monotonic_now(); }
    using Clock::wait;
    ReadyHandles wait(std::initializer_list<int> readable, std::initializer_list<int> writable,
                      std::chrono::milliseconds timeout) override
    {
        if (before_wait) before_wait();
        return system_.wait(readable, writable, timeout);
    }
    std::function<void()> before_wait;

private:
    SystemClock system_;
};

enum class Kind { pipes, socket, pty, telnet };

const char* name_of(Kind kind)
{
    switch (kind) {
    case Kind::pipes: return "standard input and output (pipes)";
    case Kind::socket: return "a socket";
    case Kind::pty: return "a serial line (pty)";
    case Kind::telnet: return "telnet over a socket";
    }
    return "?";
}

// One kind of line, open, with the caller's end.
struct CallerLine {
    explicit CallerLine(Kind kind)
        : ends(StreamEnds::make(kind == Kind::pipes ? StreamKind::pipes
                                : kind == Kind::pty ? StreamKind::pty
                                                    : StreamKind::socket))
    {
        if (kind == Kind::pty) {
            auto tty_line = std::make_unique<line::TtyLine>();
            tty_line->use_inherited(ends.door_read_fd());
            tty = std::move(tty_line);
        } else {
            tty = std::make_unique<line::StreamLine>(ends.door_read_fd(), ends.door_write_fd());
        }
        line::Line* top = tty.get();
        if (kind == Kind::telnet) {
            telnet = std::make_unique<line::TelnetLine>(*tty);
            top = telnet.get();
        }
        line = top;
        std::int16_t irq = 0;
        line->line_open({.port = 1}, irq);
    }
    StreamEnds ends;
    std::unique_ptr<line::Line> tty;
    std::unique_ptr<line::TelnetLine> telnet;
    line::Line* line = nullptr;
};

// The answer the game's key wait takes when the caller sends these pieces, one per wait of the door.
std::string game_key_from(Kind kind, const std::vector<std::string>& pieces)
{
    CallerLine caller(kind);
    FakeHost host;
    PiecesClock clock;
    Door door{*caller.line, host.console, clock, host.random};
    terminal::set_colour_mode(door.state);
    door.state.minutes_left = 60;
    std::size_t next = 0;
    clock.before_wait = [&] {
        if (next < pieces.size()) caller.ends.caller_sends(pieces[next++]);
    };
    terminal::read_input(door, terminal::TypeAhead::kept, terminal::CursorKeys::as_digits);
    EXPECT_EQ(next, pieces.size()) << "the door answered before the last piece came";
    return door.state.input_text;
}

TEST(SplitKeys, ACursorKeyInTwoPiecesIsItsDigitOnEveryKindOfLine)
{
    const struct {
        std::string sequence;
        const char* digit;
    } keys[] = {{"\x1b[D", "4"}, {"\x1b[C", "6"}, {"\x1b[A", "8"},
                {"\x1b[B", "2"}, {"\x1bOC", "6"}, {"\x1b[1;5C", "6"}};
    for (const Kind kind : {Kind::pipes, Kind::socket, Kind::pty, Kind::telnet}) {
        for (const auto& key : keys) {
            for (std::size_t at = 1; at < key.sequence.size(); ++at) {
                SCOPED_TRACE(std::string(name_of(kind)) + ": " + ::testing::PrintToString(key.sequence) +
                             " cut after " + std::to_string(at));
                EXPECT_EQ(game_key_from(kind, {key.sequence.substr(0, at), key.sequence.substr(at)}), key.digit);
            }
        }
    }
}

TEST(SplitKeys, TelnetCommandsInTheMiddleOfASequenceLeaveItOneKey)
{
    const std::string nop = "\xff\xf1";
    const std::string sequence = "\x1b[1;5D";
    for (std::size_t at = 1; at < sequence.size(); ++at) {
        SCOPED_TRACE("a NOP after " + std::to_string(at) + " bytes");
        EXPECT_EQ(game_key_from(Kind::telnet, {sequence.substr(0, at) + nop, sequence.substr(at)}), "4");
        EXPECT_EQ(game_key_from(Kind::telnet, {sequence.substr(0, at) + "\xff", "\xf1" + sequence.substr(at)}), "4");
    }
}

} // namespace
} // namespace pegola::testing
