// A cursor key whose ESC reaches the door apart from the rest, as boards and networks were seen to deliver
// it (ESC, then "[D" 40 ms later), over each kind of line: it moves the arrow and scores nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/door_session.h"
#include "tests/e2e/peg_caller.h"

namespace pegola::e2e {
namespace {

// One kind of line to play over. drop_file serves twice, as the path told to setup and as the name
// written, so the configuration names the file that is really there.
struct LineCase {
    const char* what;
    Link link;
    std::vector<std::string> options;
    const char* drop_file;
};

// The contents must fit the name in the same case: the serial line gets door_sys, the other two
// door32_sys, with the socket's handle number or a 0 for the pty.
std::string drop_file_for(const LineCase& c, const std::string& name)
{
    switch (c.link) {
    case Link::door32_socket: return door32_sys(name, 60, 2, std::to_string(door32_handle));
    case Link::stdio_pty: return door32_sys(name, 60, 0, "0");
    default: return door_sys(name, 60, 1);
    }
}

// The ">" must stand one column left of the given hole and beside none of the other fourteen, so
// an arrow drawn twice or left behind at its old hole fails too.
bool arrow_at(const testing::CallerScreen& screen, int hole)
{
    for (int other = 1; other <= 15; ++other) {
        const auto [row, col] = hole_cell(other);
        if ((screen.text(row, col - 1, 1) == ">") != (other == hole)) return false;
    }
    return true;
}

TEST(SplitKeys, ACursorKeyInTwoPiecesMovesTheArrowAndScoresNothing)
{
    const LineCase cases[] = {
        {"a telnet socket handed over", Link::door32_socket, {}, "door32.sys"},
        {"--stdio on a pty", Link::stdio_pty, {"--stdio"}, "door32.sys"},
        {"a serial pty as COM1", Link::com1_pty, {}, "Door.sys"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        DoorFolder folder;
        folder.run_setup({"3", "Test BBS", "Ann", "Lee", (folder.path() / c.drop_file).string(),
                          (folder.path() / "color.ans").string(), (folder.path() / "mono.txt").string(), "3", "U"});
        folder.write(c.drop_file, drop_file_for(c, "SPLIT KEYS"));
        StartOptions start;
        start.arguments = c.options;
        start.arguments.push_back((folder.path() / "Pegola.cfg").string());
        start.link = c.link;
        DoorSession door(folder, start);
        reach_menu(door);
        door.caller_types("1");
        ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)")) << door.describe();
        ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
        // The cut falls after ESC and then after "[". Right, right, left is one step to the right
        // in all, which is hole 2.
        door.caller_types_apart({"\x1b", "[C"}, 40ms);
        door.caller_types_apart({"\x1b[", "C"}, 40ms);
        // A "D" taken as a key of its own would end the play and score it, hence the checks for
        // "YOU LEFT" and "NO WIN" below.
        door.caller_types_apart({"\x1b", "[D"}, 40ms);
        EXPECT_TRUE(
            door.caller_screen_shows([](const testing::CallerScreen& screen) { return arrow_at(screen, 2); }, 5s))
            << door.describe();
        EXPECT_EQ(door.line_bytes().find("YOU LEFT"), std::string::npos) << "the play was scored";
        EXPECT_FALSE(door.caller_sees("NO WIN", 0ms));
        door.signal(SIGTERM);
        EXPECT_EQ(door.wait_for_exit(), 0);
    }
}

} // namespace
} // namespace pegola::e2e
