// The stack start-up builds for a telnet caller: the cursor home after a clear over the character set over
// telnet over the socket.
#include <gtest/gtest.h>

#include <string>

#include "door/line/charset_line.h"
#include "door/line/clear_home_line.h"
#include "door/line/stream_line.h"
#include "door/line/telnet_line.h"
#include "tests/line/stream_ends.h"

namespace pegola::line {
namespace {

using namespace testing;

struct Stack {
    StreamEnds ends = StreamEnds::make(StreamKind::socket);
    StreamLine stream{ends.door_read_fd(), ends.door_write_fd()};
    TelnetLine telnet{stream};
    CharsetLine charset{telnet};
    ClearHomeLine line{charset};
    const std::string offers = "\xff\xfb\x01\xff\xfb\x03";

    explicit Stack(Charset charset)
    {
        this->charset.set_charset(charset);
        open_line(line);
        EXPECT_EQ(ends.caller_receives(offers.size()), offers);
    }
};

TEST(LineStack, Utf8OverTelnet)
{
    Stack stack(Charset::utf8);
    stack.line.line_send("\x1b[2J\xC9\xCD\xBB \xFF");
    const std::string shown = "\x1b[2J\x1b[H╔═╗ \u00A0"; // no 0xFF byte in UTF-8, so nothing to double
    EXPECT_EQ(stack.ends.caller_receives(shown.size()), shown);

    stack.ends.caller_sends(std::string("\xff\xfd\x01"
                                        "\xC3\xA9"
                                        "6\r\0",
                                        9));
    EXPECT_EQ(door_receives(stack.line, 2), "6\r");
    EXPECT_EQ(stack.line.key_framing(), KeyFraming::per_key);
}

TEST(LineStack, Cp437OverTelnet)
{
    Stack stack(Charset::cp437);
    stack.line.line_send("\x1b[2J\xC9\xFF");
    const std::string sent = "\x1b[2J\x1b[H\xC9\xFF\xFF";
    EXPECT_EQ(stack.ends.caller_receives(sent.size()), sent);
    stack.ends.caller_sends("\xff\xff\r\n");
    EXPECT_EQ(door_receives(stack.line, 2), "\xff\r");
}

} // namespace
} // namespace pegola::line
