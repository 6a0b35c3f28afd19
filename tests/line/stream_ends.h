// The caller's end of a byte stream the door's line is built on: a socket pair, two pipes, or a pty pair.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "door/line/line.h"

namespace pegola::line::testing {

using Clock = std::chrono::steady_clock;

// A bound against hanging on a broken line, never a measured time: a passing run waits far less.
constexpr auto kPatience = std::chrono::seconds(5);

inline int ms_until(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of bytes to fd, waiting for room as long as the patience lasts.
inline void send_all(int fd, std::string_view bytes)
{
    const auto deadline = Clock::now() + kPatience;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, ms_until(deadline)) <= 0)
            throw std::runtime_error("caller cannot send: " + std::to_string(errno));
    }
}

// What can be read from a non-blocking fd right now.
inline std::string take_available(int fd)
{
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    return got;
}

// What a non-blocking fd gives once count bytes have come (or fewer, when the patience ran out).
inline std::string receive(int fd, std::size_t count)
{
    std::string got;
    const auto deadline = Clock::now() + kPatience;
    while (got.size() < count) {
        got += take_available(fd);
        if (got.size() >= count) break;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, ms_until(deadline)) <= 0) break;
    }
    return got;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

enum class StreamKind { socket, pipes, pty };

inline const char* stream_name(StreamKind kind)
{
    switch (kind) {
    case StreamKind::socket: return "socket";
    case StreamKind::pipes: return "pipes";
    case StreamKind::pty: return "pty";
    }
    return "?";
}

// door_read/door_write are the descriptors the door gets; the test keeps the caller's ends.
struct StreamEnds {
    Fd door_read, door_write; // door_write is empty when one descriptor serves both ways
    Fd caller_read, caller_write;

    int door_read_fd() const { return door_read.get(); }
    int door_write_fd() const { return door_write.get() >= 0 ? door_write.get() : door_read.get(); }

    static StreamEnds make(StreamKind kind)
    {
        StreamEnds ends;
        if (kind == StreamKind::socket) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
            ends.door_read = Fd(pair[0]);
            ends.caller_read = Fd(::dup(pair[1]));
            ends.caller_write = Fd(pair[1]);
        } else if (kind == StreamKind::pipes) {
            int to_door[2], from_door[2];
            if (::pipe2(to_door, O_CLOEXEC) != 0 || ::pipe2(from_door, O_CLOEXEC) != 0)
                throw std::runtime_error("pipe");
            ends.door_read = Fd(to_door[0]);
            ends.caller_write = Fd(to_door[1]);
            ends.door_write = Fd(from_door[1]);
            ends.caller_read = Fd(from_door[0]);
        } else {
            int master = -1, slave = -1;
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
            ends.door_read = Fd(slave);
            ends.caller_read = Fd(::dup(master));
            ends.caller_write = Fd(master);
        }
        ::fcntl(ends.caller_read.get(), F_SETFL, ::fcntl(ends.caller_read.get(), F_GETFL) | O_NONBLOCK);
        return ends;
    }

    // The caller goes away: every descriptor of the caller's side is closed.
    void caller_leaves()
    {
        caller_read.reset();
        caller_write.reset();
    }

    void caller_sends(std::string_view bytes) const { send_all(caller_write.get(), bytes); }
    // What the door sent that the caller can read right now.
    std::string caller_takes() const { return take_available(caller_read.get()); }
    // What the door sent, once count bytes have come (or fewer, when the patience ran out).
    std::string caller_receives(std::size_t count) const { return receive(caller_read.get(), count); }
};

// What the door reads from the line until count bytes have come, the carrier went, or the patience ran out.
inline std::string door_receives(Line& line, std::size_t count)
{
    std::string got;
    const auto deadline = Clock::now() + kPatience;
    while (got.size() < count) {
        if (line.line_has_input() != 0) {
            got.push_back(static_cast<char>(line.line_read_byte()));
            continue;
        }
        if (line.line_carrier_lost() != 0 || ms_until(deadline) == 0) break;
        pollfd wait{line.wait_handle(), POLLIN, 0};
        ::poll(&wait, 1, std::min(ms_until(deadline), 50));
    }
    return got;
}

// Waits (bounded) until the line finds its carrier lost.
inline bool carrier_goes(Line& line)
{
    const auto deadline = Clock::now() + kPatience;
    while (line.line_carrier_lost() == 0 && ms_until(deadline) > 0) {
        line.line_has_input();
        if (line.line_carrier_lost() != 0) break;
        pollfd wait{line.wait_handle(), POLLIN, 0};
        ::poll(&wait, 1, 20);
    }
    return line.line_carrier_lost() != 0;
}

inline void open_line(Line& line)
{
    std::int16_t irq = 0;
    line.line_open({.port = 1, .baud = 38400}, irq);
}

inline std::string every_byte_value()
{
    std::string all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
    return all;
}

} // namespace pegola::line::testing
