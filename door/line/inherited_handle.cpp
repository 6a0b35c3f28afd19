/*
 * Tells what a descriptor is by asking the kernel about it: fstat first, then socket queries or
 * isatty according to the kind. One check decides whether a handle can carry a caller, another
 * whether standard input and output can, and a third only describes a descriptor for a report.
 * They change nothing on the descriptor, and a failed query becomes part of the answer instead of
 * an error to handle.
 */
#include "door/line/inherited_handle.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pegola::line {
namespace {

std::string name_of(int handle) { return "Handle " + std::to_string(handle); }

const char* file_kind(mode_t mode)
{
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "of another kind";
}

// Compares device numbers rather than paths, so the null device is recognised under whatever name
// it was opened.
bool is_dev_null(const struct stat& status)
{
    struct stat null_device {};
    return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 && status.st_rdev == null_device.st_rdev;
}

} // namespace

// Input is looked at before output and the first problem found is returned, so with both unusable
// only standard input is named.
std::string standard_streams_problem()
{
    for (const auto& [fd, name] :
         {std::pair{STDIN_FILENO, "Standard input"}, std::pair{STDOUT_FILENO, "Standard output"}}) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return std::string(name) + " is not open: " + std::strerror(errno);
        if (is_dev_null(status)) return std::string(name) + " is /dev/null (or was not open), where no caller can be";
    }
    return {};
}

HandleCheck check_inherited_handle(int handle)
{
    struct stat status {};
    if (handle < 0 || ::fstat(handle, &status) != 0) {
        // For a negative handle fstat was not called and errno would be left from something
        // earlier, so the error is given outright.
        const int error = handle < 0 ? EBADF : errno;
        return {HandleKind::not_open, name_of(handle) + " is not an open descriptor: " + std::strerror(error)};
    }
    if (S_ISSOCK(status.st_mode)) {
        int type = 0;
        socklen_t size = sizeof type;
        // A datagram socket stops here even when it has a peer, since a caller's bytes need an
        // ordered stream.
        if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            return {HandleKind::other, name_of(handle) + " is a socket, but not a stream socket"};
        sockaddr_storage peer{};
        socklen_t peer_size = sizeof peer;
        // Having a peer is what tells a caller's socket from a listening or unconnected one, for
        // which this call fails with ENOTCONN.
        if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
            return {HandleKind::other,
                    name_of(handle) + " is a socket without a caller on it: " + std::strerror(errno)};
        return {HandleKind::connected_socket, name_of(handle) + " is a connected socket"};
    }
    // Only a real terminal passes: /dev/null is a character device too, but falls through to the
    // line below.
    if (::isatty(handle)) return {HandleKind::terminal, name_of(handle) + " is a terminal"};
    return {HandleKind::other, name_of(handle) + " is " + file_kind(status.st_mode) + ", not a socket or a terminal"};
}

namespace {

std::string opened_path(int fd)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink puts no terminator after the path, so the length it returns sets the end of the
    // string. On failure the path is empty and the descriptions go without it.
    const ssize_t size = ::readlink(link.c_str(), path, sizeof path - 1);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
}

std::string address_text(const sockaddr_storage& address)
{
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    // Numeric forms only, so no name lookup can hold up the report.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    // IPv6 gets brackets to keep its own colons apart from the port's, as in [::1]:2323.
    const std::string host_text = address.ss_family == AF_INET6 ? "[" + std::string(host) + "]" : host;
    return host_text + ":" + port;
}

} // namespace

std::string describe_descriptor(int fd)
{
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) return "closed";
    if (S_ISSOCK(status.st_mode)) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        // Without a peer the socket may still be listening, which SO_ACCEPTCONN tells. Should that
        // query fail, the flag stays 0 and the socket is described as having no peer.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
            int listening = 0;
            socklen_t flag_size = sizeof listening;
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_size);
            return listening ? "a listening socket" : "a socket without a peer";
        }
        // A local socket has no host and port to show.
        if (peer.ss_family == AF_UNIX) return "a connected local socket";
        const std::string address = address_text(peer);
        return "a connected socket" + (address.empty() ? std::string() : " (" + address + ")");
    }
    const std::string path = opened_path(fd);
    if (::isatty(fd)) return "a terminal" + (path.empty() ? std::string() : " (" + path + ")");
    if (path == "/dev/null") return "/dev/null";
    if (S_ISREG(status.st_mode) || S_ISCHR(status.st_mode) || S_ISDIR(status.st_mode))
        return std::string(file_kind(status.st_mode)) + (path.empty() ? std::string() : " (" + path + ")");
    // A pipe's link reads like pipe:[12345], which is no path, so the kind stands alone.
    return file_kind(status.st_mode);
}

} // namespace pegola::line
