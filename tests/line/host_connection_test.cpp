// connect_to_host over 127.0.0.1: what the door gets, and the one line a sysop reads when it gets nothing.
#include "door/line/host_connection.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/unanswering_host.h"

namespace pegola::line {
namespace {

using namespace std::chrono_literals;

// A socket bound to 127.0.0.1 at a port the system picks, listening or not: its port.
int bound_port(int fd, bool listening)
{
    // Zeroed, so sin_port is 0, which is what makes bind pick a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // A failure comes back as -1, below any real port; fd stays the caller's to close either way.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return -1;
    if (listening && ::listen(fd, 1) != 0) return -1;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    // getsockname has overwritten address with the bound one, so the port is the one picked, still
    // in network byte order.
    return ntohs(address.sin_port);
}

// One thread plays both ends: the system completes the handshake for a listening socket, so
// connect_to_host can return before accept is called.
TEST(HostConnection, ConnectsToAListeningHostByAddressOrName)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = bound_port(listener, true);
    ASSERT_GT(port, 0);
    // The listener is IPv4 only, so where localhost also resolves to ::1, a refusal there must not
    // end the attempt.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        HostConnection connection = connect_to_host(host + ":" + std::to_string(port), 2s);
        ASSERT_TRUE(connection.has_value()) << host << ": " << connection.error();
        // Bounds the wait to two seconds; accept alone would block for good if the connection had
        // gone elsewhere.
        pollfd ready{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 2000), 1);
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_EQ(::write(*connection, "x", 1), 1);
        char byte = 0;
        EXPECT_EQ(::read(accepted, &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        ::close(accepted);
        ::close(*connection);
    }
    ::close(listener);
}

TEST(HostConnection, WhatCannotBeConnectedToIsNamedWithItsError)
{
    // Bound but never listening, this socket only finds a port number; once it is closed, a
    // connection there is refused.
    const int unused = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::string refused = "127.0.0.1:" + std::to_string(bound_port(unused, false));
    ::close(unused);
    struct Case {
        std::string address;
        std::string problem;
    };
    // Each text keeps the address as written, except that a control byte shows as '?': ESC [2J
    // becomes ?[2J. The port cases sit at the edges of the range: 65536 is the first number past
    // it, and 00000 is still zero despite its five digits.
    const Case cases[] = {
        {refused, "cannot connect to " + refused + ": Connection refused"},
        {"127.0.0.1", "cannot connect to 127.0.0.1: not HOST:PORT"},
        {"127.0.0.1:", "cannot connect to 127.0.0.1:: not HOST:PORT"},
        {":2323", "cannot connect to :2323: not HOST:PORT"},
        {"127.0.0.1:23x", "cannot connect to 127.0.0.1:23x: not HOST:PORT"},
        {"::1:2323", "cannot connect to ::1:2323: not HOST:PORT"},
        {"[]:2323", "cannot connect to []:2323: not HOST:PORT"},
        {"127.0.0.1:99999", "cannot connect to 127.0.0.1:99999: the port is not one of 1 to 65535"},
        {"127.0.0.1:65536", "cannot connect to 127.0.0.1:65536: the port is not one of 1 to 65535"},
        {"127.0.0.1:0", "cannot connect to 127.0.0.1:0: the port is not one of 1 to 65535"},
        {"127.0.0.1:00000", "cannot connect to 127.0.0.1:00000: the port is not one of 1 to 65535"},
        {"\x1b[2J", "cannot connect to ?[2J: not HOST:PORT"},
        // What the resolver would be asked is what was written, or nothing: it stops at a NUL.
        {std::string("evil\0host:23", 12), "cannot connect to evil?host:23: not HOST:PORT"},
        {"bbs host:23", "cannot connect to bbs host:23: not HOST:PORT"},
        {"[::1]]:23", "cannot connect to [::1]]:23: not HOST:PORT"},
        {"[[::1]:23", "cannot connect to [[::1]:23: not HOST:PORT"},
    };
    for (const auto& c : cases) {
        HostConnection connection = connect_to_host(c.address, 2s);
        EXPECT_FALSE(connection.has_value()) << c.address;
        // Only the start is compared, so an error may say more after the expected text. The guard
        // keeps error() from being read on a connection that was made.
        if (!connection) { EXPECT_EQ(connection.error().substr(0, c.problem.size()), c.problem) << connection.error(); }
    }
}

// Cut to 16 bits, port + 65536 is port again: 20000 gives 85536, and 85536 - 65536 = 20000. With a
// real listener there, a wrapped port would connect and fail the test, where an unused port would
// merely be refused.
TEST(HostConnection, APortPast65535IsNotTakenForTheOneItWrapsTo)
{
    // A listener at a port below 34464, so that port + 65536 still has five digits.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    // The highest port allowed here, 34463, gives 99999. A port already taken fails to bind, and
    // the same socket tries the next candidate.
    for (int candidate = 20000; candidate < 34464 && port == 0; candidate += 7) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(candidate));
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener, 4) == 0)
            port = candidate;
    }
    ASSERT_NE(port, 0);
    const std::string wrapped = "127.0.0.1:" + std::to_string(port + 65536);
    HostConnection connection = connect_to_host(wrapped, 2s);
    EXPECT_FALSE(connection.has_value());
    if (connection) {
        ::close(*connection);
    } else {
        EXPECT_EQ(connection.error(), "cannot connect to " + wrapped + ": the port is not one of 1 to 65535");
    }
    ::close(listener);
}

// The waker sends two bytes 100 ms apart: after 'k' the wait must go on, after 'q' it must end
// with the reason in its error.
TEST(HostConnection, AWaitEndsAtOnceWhenItsGiveUpSaysSo)
{
    testing::UnansweringHost host;
    ASSERT_TRUE(host.full()) << "the host answers after all";
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    int asked = 0;
    ConnectWait wait;
    // The -1 is an entry with no descriptor behind it; the wait must pass over it and still notice
    // the pipe.
    wait.wake_handles = {-1, wake[0]};
    // Each call takes one byte out of the pipe, so a wake is used up and does not fire again. The
    // pipe is blocking: a call with nothing written would hang until the waker writes.
    wait.give_up = [&]() -> std::string {
        ++asked;
        char byte = 0;
        return ::read(wake[0], &byte, 1) == 1 && byte == 'q' ? "asked to" : "";
    };
    // connect_to_host blocks this thread, so the wakes come from another. Keep any ASSERT out of
    // the stretch before join: it returns from the test, and destroying a joinable std::thread
    // ends the process.
    std::thread waker([&] {
        std::this_thread::sleep_for(100ms);
        [[maybe_unused]] auto n = ::write(wake[1], "k", 1); // a wake that does not end it
        std::this_thread::sleep_for(100ms);
        n = ::write(wake[1], "q", 1);
    });
    // A patience no test waits out: the wait ends by the reason, not by the time.
    HostConnection connection = connect_to_host(host.address(), 60s, wait);
    waker.join();
    EXPECT_FALSE(connection.has_value());
    if (!connection) { EXPECT_EQ(connection.error(), "cannot connect to " + host.address() + ": given up: asked to"); }
    // Once for 'k' and once for 'q': give_up is asked when a handle wakes the wait, not over and
    // over in between.
    EXPECT_EQ(asked, 2);
    ::close(wake[0]);
    ::close(wake[1]);
}

} // namespace
} // namespace pegola::line
