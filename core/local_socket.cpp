/*
 * Builds Unix socket addresses from paths and connects to them. Failures come back as nullopt or a
 * Descriptor that is not open, with errno telling why.
 */
#include "core/local_socket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace pegola::core {

std::optional<sockaddr_un> local_address(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    // Equality is already too long, because the terminating null needs a byte: with the 108 bytes
    // of Linux, 107 characters fit.
    if (text.size() >= sizeof address.sun_path) {
        std::error_code error;
        text = std::filesystem::relative(path, error).string();
        // When no relative form can be had, the original returns and the next test refuses it.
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
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.is_open()) return socket;
    // A connect interrupted by a signal is not retried: the caller was asked to stop.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        // Closing may change errno, so the value from connect is put back afterwards.
        const int error = errno;
        socket.close();
        errno = error;
        return Descriptor{};
    }
    return socket;
}

} // namespace pegola::core
