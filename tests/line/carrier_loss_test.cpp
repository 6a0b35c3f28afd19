// What every kind of line and every layer does with the caller's bytes it had taken in when the carrier went:
// they are delivered, whether the door asks for input or for the carrier first, and nothing comes after them.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>

#include "door/line/charset_line.h"
#include "door/line/stream_line.h"
#include "door/line/telnet_line.h"
#include "door/line/tty_line.h"
#include "tests/line/stream_ends.h"

namespace pegola::line {
namespace {

using namespace testing;

enum class Kind { tty, socket, pipes, stdio_pty };
enum class Layer { none, telnet, charset };
enum class Asked { input_first, carrier_first };

// One line under test with the caller's end of it. The member order matters: the layer refers to
// the bottom line, and members are destroyed in reverse, so the layer goes first and the ends
// last. top owns nothing and points at the layer, or at the bottom line if there is none.
struct Stack {
    StreamEnds ends;
    std::unique_ptr<Line> bottom;
    std::unique_ptr<Line> layer;
    Line* top = nullptr;

    Stack(Kind kind, Layer over)
        : ends(StreamEnds::make(kind == Kind::socket  ? StreamKind::socket
                                : kind == Kind::pipes ? StreamKind::pipes
                                                      : StreamKind::pty))
    {
        // Both tty and stdio_pty run on a pseudo-terminal; what differs is the class that reads
        // it, TtyLine or StreamLine.
        if (kind == Kind::tty) {
            auto tty = std::make_unique<TtyLine>();
            tty->use_inherited(ends.door_read_fd());
            bottom = std::move(tty);
        } else {
            bottom = std::make_unique<StreamLine>(ends.door_read_fd(), ends.door_write_fd());
        }
        if (over == Layer::telnet) layer = std::make_unique<TelnetLine>(*bottom);
        if (over == Layer::charset) layer = std::make_unique<CharsetLine>(*bottom, Charset::utf8);
        top = layer ? layer.get() : bottom.get();
        open_line(*top);
    }
};

TEST(CarrierLoss, BytesTakenInBeforeTheCarrierWentAreDeliveredWhicheverIsAskedFirst)
{
    // Writing to a pipe or socket whose reader has gone raises SIGPIPE, which by default would end
    // the whole test program.
    std::signal(SIGPIPE, SIG_IGN);
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {
        {"tty", Kind::tty}, {"socket", Kind::socket}, {"pipes", Kind::pipes}, {"stdio on a pty", Kind::stdio_pty}};
    const struct {
        const char* name;
        Layer layer;
    } layers[] = {{"bare", Layer::none}, {"telnet", Layer::telnet}, {"utf-8", Layer::charset}};
    // Four kinds, three layers and two orders give 24 runs, each on a new stack.
    for (const auto& kind : kinds) {
        for (const auto& layer : layers) {
            for (const Asked asked : {Asked::input_first, Asked::carrier_first}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + layer.name +
                             (asked == Asked::input_first ? ", input first" : ", carrier first"));
                Stack stack(kind.kind, layer.layer);
                Line& line = *stack.top;
                stack.ends.caller_sends("xyz");
                ASSERT_EQ(door_receives(line, 1), "x"); // "yz" came in the same read
                stack.ends.caller_leaves();
                // Finding the carrier gone must not throw away the "yz" that is still held.
                if (asked == Asked::carrier_first) { EXPECT_TRUE(carrier_goes(line)); }
                std::string after;
                // The limit of 8 stops the loop if a line goes on reporting input after its end;
                // the two expected bytes stay well below it.
                while (after.size() < 8 && line.line_has_input() != 0)
                    after.push_back(static_cast<char>(line.line_read_byte()));
                EXPECT_EQ(after, "yz");
                EXPECT_TRUE(carrier_goes(line));
                EXPECT_EQ(line.line_has_input(), 0);
                // A descriptor at its end counts as readable, so a wait on it would return at
                // once, again and again; -1 leaves nothing to wait for.
                EXPECT_EQ(line.wait_handle(), -1);
            }
        }
    }
}

} // namespace
} // namespace pegola::line
