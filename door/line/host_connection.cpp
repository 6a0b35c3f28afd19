#include "door/line/host_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/base/report_text.h"

namespace pegola::line {
namespace {

// The resolver would take 65536 to 99999 modulo 65536, and 0 as any port.
bool port_in_range(std::string_view port)
{
    unsigned long value = 0;
    for (char digit : port) value = value * 10 + static_cast<unsigned long>(digit - '0');
    return value >= 1 && value <= 65535;
}

// Why one address was not connected to.
struct NotConnected {
    int error = 0;          // the errno
    std::string given_up{}; // why the wait was ended before its time
};

core::Expected<void, NotConnected> connect_within(int fd, const addrinfo& address, std::chrono::milliseconds patience,
                                                  const ConnectWait& wait)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return {};
    if (errno != EINPROGRESS && errno != EINTR) return core::Unexpected(NotConnected{errno});
    std::vector<pollfd> watched{{fd, POLLOUT, 0}};
    for (int handle : wait.wake_handles)
        if (handle >= 0) watched.push_back({handle, POLLIN, 0});
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return core::Unexpected(NotConnected{ETIMEDOUT});
        const int polled = ::poll(watched.data(), watched.size(), static_cast<int>(left));
        if (polled < 0 && errno != EINTR) return core::Unexpected(NotConnected{errno});
        // A signal, or a wake handle: the wait goes on with the time it has left, unless it is to end.
        if (polled < 0 || std::any_of(watched.begin() + 1, watched.end(), [](const pollfd& p) { return p.revents; })) {
            if (wait.give_up)
                if (std::string reason = wait.give_up(); !reason.empty())
                    return core::Unexpected(NotConnected{EINTR, std::move(reason)});
            // A handle that is gone would wake the wait for ever.
            for (auto each = watched.begin() + 1; each != watched.end(); ++each)
                if (each->revents & (POLLHUP | POLLERR | POLLNVAL)) each->fd = -1;
        }
        if (polled > 0 && watched[0].revents) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return core::Unexpected(NotConnected{errno});
    if (error != 0) return core::Unexpected(NotConnected{error});
    return {};
}

} // namespace

core::Expected<HostAddress, std::string> host_address_of(std::string_view address)
{
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size())
        return core::Unexpected("not HOST:PORT");
    std::string_view host = address.substr(0, colon);
    const std::string_view port = address.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5)
        return core::Unexpected("not HOST:PORT");
    // The resolver stops at a NUL, and no name or address holds a blank or a control byte.
    if (std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; }))
        return core::Unexpected("not HOST:PORT");
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return core::Unexpected("not HOST:PORT");
        host = host.substr(1, host.size() - 2);
        if (host.find_first_of("[]") != std::string_view::npos) return core::Unexpected("not HOST:PORT");
    } else if (host.find_first_of(":[]") != std::string_view::npos) {
        // An IPv6 address needs its brackets, or its port could not be told apart.
        return core::Unexpected("not HOST:PORT");
    }
    if (!port_in_range(port)) return core::Unexpected("the port is not one of 1 to 65535");
    return HostAddress{std::string(host), std::string(port)};
}

HostConnection connect_to_host(std::string_view address, std::chrono::milliseconds patience, const ConnectWait& wait)
{
    const std::string named = "cannot connect to " + shown_in_report(address, 80) + ": ";
    const auto read = host_address_of(address);
    if (!read) return core::Unexpected(named + read.error());
    const HostAddress& parts = *read;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(parts.host.c_str(), parts.port.c_str(), &hints, &found); error != 0)
        return core::Unexpected(named + (error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    int last_error = EADDRNOTAVAIL;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        const int fd = ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, each->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        const core::Expected<void, NotConnected> attempt = connect_within(fd, *each, patience, wait);
        if (attempt) {
            // The stream line sets the flags it wants; it takes the descriptor as a BBS would hand it over.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        ::close(fd);
        if (!attempt.error().given_up.empty()) return core::Unexpected(named + "given up: " + attempt.error().given_up);
        last_error = attempt.error().error;
    }
    return core::Unexpected(named + std::strerror(last_error));
}

} // namespace pegola::line
