/*
 * Connects to a Unix stream socket by its path. The path is first fitted into the fixed-size
 * address; the connection is then made in non-blocking mode, which is taken off again before the
 * descriptor is handed over. Callers tell failures apart by errno, so each failing path leaves it
 * set.
 */
#include "core/local_socket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>

namespace pegola::core {

std::optional<sockaddr_un> local_address(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    // The >= keeps a byte for the closing zero: where sun_path has 108 bytes, as on Linux, 107 is
    // the longest path that fits.
    if (text.size() >= sizeof address.sun_path) {
        std::error_code error;
        text = std::filesystem::relative(path, error).string();
        if (error || text.empty()) text = path.string();
    }
    if (text.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

Descriptor connect_local(const std::filesystem::path& path)
{
    const std::optional<sockaddr_un> address = local_address(path);
    if (!address) return Descriptor{};
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.is_open()) return socket;
    // A local connect is made or refused at once; only a full queue would have a blocking one wait.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno == EINPROGRESS ? EAGAIN : errno;
        // Closing may change errno, so connect's own error is kept aside and put back.
        socket.close();
        errno = error;
        return Descriptor{};
    }
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        socket.close();
        errno = error;
        return Descriptor{};
    }
    return socket;
}

} // namespace pegola::core
