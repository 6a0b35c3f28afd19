// StreamLine over real socket pairs, pipes and pty pairs: the test is the caller on the far end.
#include "door/line/stream_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "tests/line/stream_ends.h"

namespace pegola::line {
namespace {

using namespace testing;

class StreamLineOver : public ::testing::TestWithParam<StreamKind> {
protected:
    void SetUp() override
    {
        // As the door does at start-up: a reader gone from a pipe must be EPIPE, not the end of the process.
        std::signal(SIGPIPE, SIG_IGN);
        ends = StreamEnds::make(GetParam());
    }
    StreamEnds ends;
};

INSTANTIATE_TEST_SUITE_P(Kinds, StreamLineOver,
                         ::testing::Values(StreamKind::socket, StreamKind::pipes, StreamKind::pty),
                         [](const auto& kind) { return std::string(stream_name(kind.param)); });

TEST_P(StreamLineOver, CarriesEveryByteValueBothWaysUntouched)
{
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    open_line(line);
    EXPECT_EQ(line.line_carrier_lost(), 0);
    EXPECT_EQ(line.key_framing(), KeyFraming::per_key);

    const std::string all = every_byte_value() + "\r\n\r\0\xff\xff";
    line.line_send(all);
    EXPECT_EQ(ends.caller_receives(all.size()), all);
    ends.caller_sends(all);
    EXPECT_EQ(door_receives(line, all.size()), all);
}

TEST_P(StreamLineOver, CallerLeavingIsALostCarrierEvenWithBytesWaiting)
{
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    open_line(line);
    ends.caller_sends("abc");
    ends.caller_leaves();
    EXPECT_TRUE(carrier_goes(line));
    EXPECT_EQ(line.line_has_input(), 0);
    EXPECT_EQ(line.wait_handle(), -1);
    line.line_send("not sent anywhere"); // returns, and nothing breaks
    EXPECT_EQ(line.line_output_waiting(), false);
}

TEST_P(StreamLineOver, PurgeDiscardsWhatHasArrived)
{
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    open_line(line);
    ends.caller_sends("typed before the question");
    ASSERT_EQ(door_receives(line, 1), "t"); // the rest is now partly in the line, partly in the kernel
    line.line_purge_input();
    EXPECT_EQ(line.line_has_input(), 0);
    ends.caller_sends("Y");
    EXPECT_EQ(door_receives(line, 1), "Y");
}

TEST_P(StreamLineOver, ClosingPutsBackTheDescriptorFlagsAndLeavesItOpen)
{
    const int flags_before = ::fcntl(ends.door_read_fd(), F_GETFL);
    const int write_flags_before = ::fcntl(ends.door_write_fd(), F_GETFL);
    {
        StreamLine line(ends.door_read_fd(), ends.door_write_fd());
        open_line(line);
        line.line_close();
        EXPECT_EQ(::fcntl(ends.door_read_fd(), F_GETFL), flags_before);
        open_line(line);
        if (GetParam() == StreamKind::socket) {
            EXPECT_EQ(::fcntl(ends.door_read_fd(), F_GETFL), flags_before) << "a socket needs no flag of the BBS's";
        } else {
            EXPECT_NE(::fcntl(ends.door_read_fd(), F_GETFL) & O_NONBLOCK, 0) << "the door's reads must never wait";
        }
    } // and the destructor puts them back too
    EXPECT_EQ(::fcntl(ends.door_read_fd(), F_GETFL), flags_before);
    EXPECT_EQ(::fcntl(ends.door_write_fd(), F_GETFL), write_flags_before);
    EXPECT_NE(::fcntl(ends.door_read_fd(), F_GETFD), -1) << "the BBS's descriptor was closed";
    EXPECT_NE(::fcntl(ends.door_write_fd(), F_GETFD), -1) << "the BBS's descriptor was closed";
}

// A TCP connection on the loopback whose caller end is closed with a zero linger: the door gets a reset.
struct TcpPair {
    Fd door, caller;
    TcpPair()
    {
        Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.get(), 1) != 0 ||
            ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on the loopback");
        caller = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(caller.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect on the loopback");
        door = Fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    void caller_resets()
    {
        const linger abort{1, 0};
        ::setsockopt(caller.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        caller.reset();
    }
};

TEST(StreamLine, ResetConnectionIsALostCarrier)
{
    std::signal(SIGPIPE, SIG_IGN);
    for (const bool door_reads_first : {true, false}) {
        SCOPED_TRACE(door_reads_first ? "found by reading" : "found by sending");
        TcpPair tcp;
        StreamLine line(tcp.door.get(), tcp.door.get());
        open_line(line);
        tcp.caller_resets();
        if (door_reads_first) {
            EXPECT_TRUE(carrier_goes(line));
        } else {
            for (int i = 0; i < 100 && line.line_carrier_lost() == 0; ++i) line.line_send("a screen");
            EXPECT_EQ(line.line_carrier_lost(), 1);
        }
    }
}

// A board may hand over its socket with Nagle's rule on; a screen of several writes would then wait for the
// caller's delayed acknowledgements. The door sends at once while it has the socket, and gives it back as found.
TEST(StreamLine, ATcpSocketSendsAtOnceWhileTheDoorHasIt)
{
    auto nodelay = [](int fd) {
        int value = -1;
        socklen_t size = sizeof value;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size);
        return value;
    };
    TcpPair tcp;
    ASSERT_EQ(nodelay(tcp.door.get()), 0) << "handed over with Nagle's rule on";
    StreamLine line(tcp.door.get(), tcp.door.get());
    open_line(line);
    EXPECT_NE(nodelay(tcp.door.get()), 0);
    line.line_close();
    EXPECT_EQ(nodelay(tcp.door.get()), 0);

    // A Unix socket has no such rule, and opens as before.
    StreamEnds ends = StreamEnds::make(StreamKind::socket);
    StreamLine unix_line(ends.door_read_fd(), ends.door_write_fd());
    open_line(unix_line);
    EXPECT_EQ(unix_line.line_carrier_lost(), 0);
}

TEST(StreamLine, WritingToAVanishedReaderIsALostCarrier)
{
    std::signal(SIGPIPE, SIG_IGN);
    StreamEnds ends = StreamEnds::make(StreamKind::pipes);
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    open_line(line);
    ends.caller_read.reset(); // the caller still "types" but reads nothing: the next write is EPIPE
    line.line_send("x");
    EXPECT_EQ(line.line_carrier_lost(), 1);
}

TEST(StreamLine, DescriptorNotOpenIsReportedAsALostCarrier)
{
    StreamLine line(987, 987);
    open_line(line);
    EXPECT_EQ(line.line_carrier_lost(), 1);
    EXPECT_NE(line.open_problem().find("Handle 987 is not open"), std::string::npos) << line.open_problem();
}

TEST(StreamLine, TerminalIsRawForTheVisitAndPutBackAfter)
{
    StreamEnds ends = StreamEnds::make(StreamKind::pty);
    ::termios before{};
    ::tcgetattr(ends.door_read_fd(), &before);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    {
        StreamLine line(ends.door_read_fd(), ends.door_write_fd());
        open_line(line);
        ::termios during{};
        ::tcgetattr(ends.door_read_fd(), &during);
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(during.c_oflag & OPOST, 0u);
        // Nothing is echoed back and CR stays CR: the caller's keys reach the door as typed.
        ends.caller_sends("a\r\x03");
        EXPECT_EQ(door_receives(line, 3), "a\r\x03");
        EXPECT_EQ(ends.caller_takes(), "");
    }
    ::termios after{};
    ::tcgetattr(ends.door_read_fd(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A caller who stops reading: the socket's buffer fills, and the rest waits in the line's queue.
class FullSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        ends = StreamEnds::make(StreamKind::socket);
        const int small = 4096;
        ::setsockopt(ends.door_read_fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(ends.caller_read.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }

    std::string pattern(std::size_t size, int seed = 0)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + seed) % 251);
        return bytes;
    }

    // The caller reads everything, the door pushing its queue whenever the socket has room again.
    std::string caller_reads_all(StreamLine& line, std::size_t count)
    {
        std::string got;
        const auto deadline = Clock::now() + kPatience;
        while (got.size() < count && ms_until(deadline) > 0) {
            got += ends.caller_takes();
            line.line_push_output();
            pollfd wait{ends.caller_read.get(), POLLIN, 0};
            ::poll(&wait, 1, 10);
        }
        return got;
    }

    StreamEnds ends;
};

TEST_F(FullSocket, SendReturnsAtOnceAndTheRestGoesInOrderOnceTheCallerReads)
{
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    open_line(line);
    const std::string first = pattern(StreamLine::output_queue_limit / 2, 1);
    const std::string second = pattern(StreamLine::output_queue_limit / 4, 7);
    line.line_send(first);
    ASSERT_TRUE(line.line_output_waiting());
    EXPECT_EQ(line.output_wait_handle(), ends.door_write_fd());
    line.line_send(second); // queued behind the first, never ahead of it
    line.line_push_output();
    EXPECT_TRUE(line.line_output_waiting());

    EXPECT_EQ(caller_reads_all(line, first.size() + second.size()), first + second);
    EXPECT_FALSE(line.line_output_waiting());
    EXPECT_EQ(line.output_wait_handle(), -1);
}

TEST_F(FullSocket, SendPastTheLimitReturnsAtOnceKeptWholeAndTheLineSaysItIsFull)
{
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    open_line(line);
    const std::string first = pattern(2 * StreamLine::output_queue_limit, 3);
    const std::string second = pattern(StreamLine::output_queue_limit / 2, 5);
    line.line_send(first);
    ASSERT_TRUE(line.line_output_full());
    line.line_send(second); // the door's to hold back; what comes is kept
    EXPECT_EQ(line.line_carrier_lost(), 0);
    EXPECT_EQ(caller_reads_all(line, first.size() + second.size()), first + second);
    EXPECT_FALSE(line.line_output_full());
}

TEST_F(FullSocket, CallerLeavingDropsTheQueue)
{
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    open_line(line);
    line.line_send(pattern(StreamLine::output_queue_limit / 2));
    ASSERT_TRUE(line.line_output_waiting());
    ends.caller_leaves();
    line.line_push_output();
    EXPECT_EQ(line.line_carrier_lost(), 1);
    EXPECT_FALSE(line.line_output_waiting());
}

} // namespace
} // namespace pegola::line
