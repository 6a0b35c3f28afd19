// ClearHomeLine over a fake line: where a terminal that leaves the cursor on a clear draws the next screen.
#include "door/line/clear_home_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/caller_screen.h"
#include "tests/support/fake_host.h"

namespace pegola::line {
namespace {

using pegola::testing::CallerScreen;
using pegola::testing::FakeLine;

// Sends each case through two lines, one adding the home and one told not to, so a wrong result
// can be laid to the added home rather than to the passing on of bytes.
TEST(ClearHomeLine, EachClearOfTheWholeScreenIsFollowedByAHome)
{
    struct Case {
        const char* what;
        std::vector<std::string> sends; // one line_send each
        std::string homed;              // what goes to the caller with the home on
    };
    // Only a parameter of exactly 2 counts, however the sends are cut: "ESC [", "2", "2J" join
    // into ESC [22J and get no home, while the "ESC [2", "J" after them make a clear and do.
    const Case cases[] = {
        {"a clear", {"\x1b[2J\xC9"}, "\x1b[2J\x1b[H\xC9"},
        {"a clear cut between sends", {"\x1b", "[", "2", "J", "x"}, "\x1b[2J\x1b[Hx"},
        {"two clears", {"a\x1b[2Jb\x1b[2J"}, "a\x1b[2J\x1b[Hb\x1b[2J\x1b[H"},
        {"other erasures left as they are", {"\x1b[J\x1b[1J\x1b[K\x1b[22J"}, "\x1b[J\x1b[1J\x1b[K\x1b[22J"},
        {"colours and positions", {"\x1b[1;33;44m\x1b[23;35H"}, "\x1b[1;33;44m\x1b[23;35H"},
        {"the RIP query", {"\x1b[!", "2J"}, "\x1b[!2J"},
        {"an upper byte ends a sequence", {"\x1b[2\xDBJ"}, "\x1b[2\xDBJ"},
        {"ESC ESC [ 2 J", {"\x1b\x1b[2J"}, "\x1b\x1b[2J\x1b[H"},
        {"control bytes inside a clear count for nothing", {"\x1b[\r2\nJ"}, "\x1b[\r2\nJ\x1b[H"},
        {"a DEL among the parameters", {"\x1b[2\x7fJ"}, "\x1b[2\x7fJ"},
        {"parameters cut between sends", {"\x1b[", "2", "2J", "\x1b[2", "J"}, "\x1b[22J\x1b[2J\x1b[H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, since a sequence left open at the end of one would run on into the
        // next.
        FakeLine homed_fake;
        ClearHomeLine homed(homed_fake);
        FakeLine plain_fake;
        ClearHomeLine plain(plain_fake, HomeAfterClear::no);
        std::string all;
        for (const std::string& send : c.sends) {
            homed.line_send(send);
            plain.line_send(send);
            all += send;
        }
        EXPECT_EQ(homed_fake.sent, c.homed);
        EXPECT_EQ(plain_fake.sent, all) << "without the home every byte passes as it is";
    }
}

TEST(ClearHomeLine, AScreenAfterAClearLandsAtTheTopLeftOnATerminalThatLeavesTheCursor)
{
    // The H ends the positioning, so "old text" fills columns 10 to 17 of row 10 and the clear
    // finds the cursor at column 18.
    const std::string screen = "\x1b[10;10Hold text\x1b[2J$0\r\n**";
    CallerScreen::Options emulator;
    emulator.clear_homes_cursor = false;
    for (const HomeAfterClear home : {HomeAfterClear::yes, HomeAfterClear::no}) {
        FakeLine fake;
        ClearHomeLine line(fake, home);
        line.line_send(screen);
        CallerScreen shown(emulator);
        shown.feed(fake.sent);
        // Both ways are checked: without the home "$0" must miss the top left, which shows that
        // the emulated terminal really leaves its cursor and that the home is what moves it.
        EXPECT_EQ(shown.text(1, 1, 2) == "$0", home == HomeAfterClear::yes) << shown.row(1);
    }
}

} // namespace
} // namespace pegola::line
