#include "core/system_call.h"

#include <fcntl.h>
#include <unistd.h>

namespace pegola::core {

Descriptor open_file(const char* path, int flags, mode_t mode)
{
    return Descriptor(retry_eintr([&] { return ::open(path, flags, mode); }));
}

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t done = retry_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (done < 0) return errno;
        if (done == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

int sync_file(int fd)
{
    if (retry_eintr([&] { return ::fsync(fd); }) == 0 || errno == EINVAL) return 0;
    return errno;
}

} // namespace pegola::core
