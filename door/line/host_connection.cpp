/*
 * Opens a TCP connection to a HOST:PORT address and hands back either the connected socket or a
 * line saying why there is none. The text is split and checked first, then resolved, and the
 * resulting addresses are tried in order until one connects. Each socket is non-blocking while it
 * connects, so that the wait can be bounded by poll, and is made blocking again before it is
 * returned.
 */
#include "door/line/host_connection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/system_call.h"
#include "door/base/report_text.h"

namespace pegola::line {
namespace {

struct HostAndPort {
    std::string host;
    std::string port;
};

std::optional<HostAndPort> split(std::string_view address)
{
    // The last colon parts host from port, so [::1]:2323 gives [::1] and 2323. An empty host or an
    // empty port is refused.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) return std::nullopt;
    std::string_view host = address.substr(0, colon);
    const std::string_view port = address.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5) return std::nullopt;
    if (host.front() == '[') {
        // Fewer than three characters means nothing between the brackets, as in [].
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt; // an IPv6 address needs its brackets, or its port could not be told apart
    }
    return HostAndPort{std::string(host), std::string(port)};
}

// 0 once connected, or the error.
int connect_within(int fd, const addrinfo& address, std::chrono::milliseconds patience)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
    // A connect interrupted by a signal goes on in the background just like one in progress, so
    // both are waited for rather than called again.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    pollfd ready{fd, POLLOUT, 0};
    const int polled = core::retry_eintr([&] { return ::poll(&ready, 1, static_cast<int>(patience.count())); });
    if (polled == 0) return ETIMEDOUT;
    if (polled < 0) return errno;
    // Poll only tells that the attempt has ended, not how: a refused connection wakes it too.
    // SO_ERROR holds the outcome, 0 for success.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

} // namespace

HostConnection connect_to_host(std::string_view address, std::chrono::milliseconds patience)
{
    const std::string named = "cannot connect to " + shown_in_report(address, 80) + ": ";
    const std::optional<HostAndPort> parts = split(address);
    if (!parts) return {-1, named + "not HOST:PORT"};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &found); error != 0)
        return {-1, named + (error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error))};
    // Owns the whole result list, so it is freed on every return below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    int last_error = EADDRNOTAVAIL;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        const int fd = ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, each->ai_protocol);
        // A family this machine does not support fails here, for instance IPv6, and the next
        // address still gets its turn.
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        last_error = connect_within(fd, *each, patience);
        if (last_error == 0) {
            // The stream line sets the flags it wants; it takes the descriptor as a BBS would hand it over.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // The descriptor is now the caller's to close; those that failed were closed in the
            // loop.
            return {fd, {}};
        }
        ::close(fd);
    }
    // When several addresses fail, only the last one's error is told.
    return {-1, named + std::strerror(last_error)};
}

} // namespace pegola::line
