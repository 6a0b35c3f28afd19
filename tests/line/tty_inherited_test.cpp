// TtyLine on a descriptor the BBS left open: a pty slave stands in for the caller's serial line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "door/line/tty_line.h"
#include "tests/line/stream_ends.h"

namespace pegola::line {
namespace {

using namespace testing;

TEST(TtyLineInherited, RawForTheVisitThenPutBackAndNeitherClosedNorHungUp)
{
    // The test owns this descriptor and the line merely borrows it, so it has to be usable after
    // the line is closed and destroyed.
    StreamEnds ends = StreamEnds::make(StreamKind::pty);
    const int fd = ends.door_read_fd();
    ::termios before{};
    ::tcgetattr(fd, &before);
    // File status flags are separate from the termios settings, so tcgetattr would not show a
    // change to them.
    const int flags_before = ::fcntl(fd, F_GETFL);
    {
        TtyLine line;
        // This has to come before the open, which then takes the given descriptor instead of
        // looking a port up.
        line.use_inherited(fd);
        open_line(line); // the port is ignored: no PEGOLA_COM1, no /dev/ttyS0
        ASSERT_EQ(line.line_carrier_lost(), 0) << line.open_problem();
        EXPECT_EQ(line.key_framing(), KeyFraming::burst);
        ::termios during{};
        ::tcgetattr(fd, &during);
        // With ICANON left on, the "6\r" below would wait in the kernel for a line end; ISIG would
        // turn some byte values into signals.
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);

        // The set includes LF, which output processing would turn into CR LF, so the bytes would
        // no longer match.
        const std::string all = every_byte_value();
        line.line_send(all);
        EXPECT_EQ(ends.caller_receives(all.size()), all);
        ends.caller_sends("6\r");
        EXPECT_EQ(door_receives(line, 2), "6\r");
        line.line_close();
        // Checked inside the block to see what line_close does by itself; the check after the
        // block also covers the destructor.
        EXPECT_EQ(::fcntl(fd, F_GETFL), flags_before);
    }
    ::termios after{};
    ::tcgetattr(fd, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(::fcntl(fd, F_GETFL), flags_before);
    // The caller is still there: no hang-up reached the other end, and the descriptor still carries bytes.
    pollfd caller{ends.caller_read.get(), POLLIN, 0};
    ::poll(&caller, 1, 0);
    // The master reports POLLHUP once the last slave descriptor is closed.
    EXPECT_EQ(caller.revents & POLLHUP, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    EXPECT_EQ(ends.caller_receives(1), "x");
}

TEST(TtyLineInherited, DescriptorThatIsNoTerminalIsReportedNotGuessedAt)
{
    StreamEnds pipes = StreamEnds::make(StreamKind::pipes);
    struct Case {
        const char* what;
        int fd;
        // A printf format whose one %d is filled with fd below.
        const char* problem;
    } const cases[] = {
        {"a pipe", pipes.door_read_fd(), "Cannot use handle %d as a serial line: it is not a terminal"},
        {"not open", 1001, "Cannot use handle %d: Bad file descriptor"},
        {"negative", -1, "Cannot use handle %d: Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TtyLine line;
        line.use_inherited(c.fd);
        open_line(line);
        EXPECT_EQ(line.line_carrier_lost(), 1);
        EXPECT_EQ(line.wait_handle(), -1);
        char expected[128];
        std::snprintf(expected, sizeof expected, c.problem, c.fd);
        EXPECT_EQ(line.open_problem(), expected);
    }
    // F_GETFD fails on a closed descriptor, so this shows that a refused handle is still left open
    // for its owner.
    EXPECT_NE(::fcntl(pipes.door_read_fd(), F_GETFD), -1);
}

} // namespace
} // namespace pegola::line
