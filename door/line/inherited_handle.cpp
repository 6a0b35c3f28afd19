#include "door/line/inherited_handle.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pegola::line {
namespace {

std::string name_of(int handle) { return "Handle " + std::to_string(handle); }

const char* file_kind(mode_t mode)
{
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device that is not a terminal";
    if (S_ISBLK(mode)) return "a block device";
    return "of another kind";
}

} // namespace

HandleCheck check_inherited_handle(int handle)
{
    struct stat status {};
    if (handle < 0 || ::fstat(handle, &status) != 0) {
        const int error = handle < 0 ? EBADF : errno;
        return {HandleKind::not_open, name_of(handle) + " is not an open descriptor: " + std::strerror(error)};
    }
    if (S_ISSOCK(status.st_mode)) {
        int type = 0;
        socklen_t size = sizeof type;
        if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            return {HandleKind::other, name_of(handle) + " is a socket, but not a stream socket"};
        sockaddr_storage peer{};
        socklen_t peer_size = sizeof peer;
        if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
            return {HandleKind::other,
                    name_of(handle) + " is a socket without a caller on it: " + std::strerror(errno)};
        return {HandleKind::connected_socket, name_of(handle) + " is a connected socket"};
    }
    if (::isatty(handle)) return {HandleKind::terminal, name_of(handle) + " is a terminal"};
    return {HandleKind::other, name_of(handle) + " is " + file_kind(status.st_mode) + ", not a socket or a terminal"};
}

} // namespace pegola::line
