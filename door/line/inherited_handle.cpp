#include "door/line/inherited_handle.h"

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

bool is_dev_null(const struct stat& status)
{
    struct stat null_device {};
    return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 && status.st_rdev == null_device.st_rdev;
}

} // namespace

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
