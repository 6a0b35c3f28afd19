// connect_to_host over 127.0.0.1: what the door gets, and the one line a sysop reads when it gets nothing.
#include "door/line/host_connection.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace pegola::line {
namespace {

using namespace std::chrono_literals;

// A socket bound to 127.0.0.1 at a port the system picks, listening or not: its port.
int bound_port(int fd, bool listening)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bind reads this length, and getsockname later overwrites it with the length of the address
    // it fills in.
    socklen_t size = sizeof address;
    // The port in address is still zero here, which asks the system for a free one. A failure
    // gives -1, which the ASSERT_GT in the connecting test catches.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return -1;
    if (listening && ::listen(fd, 1) != 0) return -1;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

TEST(HostConnection, ConnectsToAListeningHostByAddressOrName)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = bound_port(listener, true);
    ASSERT_GT(port, 0);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        // The kernel completes the connection from the listener's backlog, so this returns before
        // accept is called and one thread can play both ends.
        HostConnection connection = connect_to_host(host + ":" + std::to_string(port), 2s);
        ASSERT_GE(connection.fd, 0) << host << ": " << connection.problem;
        // Bounds the wait to two seconds, because the accept below would block forever if no
        // connection had arrived.
        pollfd ready{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 2000), 1);
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_EQ(::write(connection.fd, "x", 1), 1);
        char byte = 0;
        EXPECT_EQ(::read(accepted, &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        ::close(accepted);
        ::close(connection.fd);
    }
    ::close(listener);
}

TEST(HostConnection, WhatCannotBeConnectedToIsNamedWithItsError)
{
    // Bound but never listening, then closed before the cases run, so a connect to its port is
    // refused rather than left to time out.
    const int unused = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::string refused = "127.0.0.1:" + std::to_string(bound_port(unused, false));
    ::close(unused);
    struct Case {
        std::string address;
        std::string problem;
    };
    const Case cases[] = {
        {refused, "cannot connect to " + refused + ": Connection refused"},
        {"127.0.0.1", "cannot connect to 127.0.0.1: not HOST:PORT"},
        {"127.0.0.1:", "cannot connect to 127.0.0.1:: not HOST:PORT"},
        {":2323", "cannot connect to :2323: not HOST:PORT"},
        {"127.0.0.1:23x", "cannot connect to 127.0.0.1:23x: not HOST:PORT"},
        {"::1:2323", "cannot connect to ::1:2323: not HOST:PORT"},
        {"[]:2323", "cannot connect to []:2323: not HOST:PORT"},
        {"127.0.0.1:99999", "cannot connect to 127.0.0.1:99999: "},
        {"\x1b[2J", "cannot connect to ?[2J: not HOST:PORT"},
    };
    for (const auto& c : cases) {
        HostConnection connection = connect_to_host(c.address, 2s);
        EXPECT_EQ(connection.fd, -1) << c.address;
        // Compares only as many characters as the case lists, so a longer message passes too; the
        // full text is printed on failure.
        EXPECT_EQ(connection.problem.substr(0, c.problem.size()), c.problem) << connection.problem;
    }
}

} // namespace
} // namespace pegola::line
