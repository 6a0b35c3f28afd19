/*
 * Moves and closes a file descriptor so that one object owns it at a time.
 */
#include "core/descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace pegola::core {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        (void)close();
        fd_ = other.release();
    }
    return *this;
}

int Descriptor::release() noexcept
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int Descriptor::close() noexcept
{
    if (fd_ < 0) return 0;
    // release sets fd_ to -1 before the system call, so the destructor does not try a failed close
    // again.
    int result = ::close(release());
    return result == 0 ? 0 : errno;
}

} // namespace pegola::core
