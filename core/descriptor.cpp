/*
 * Gives each descriptor a single owner: a move takes the number and leaves -1 behind, and close
 * gives it up before the system call, so a second close does nothing.
 */
#include "core/descriptor.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pegola::core {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor it should keep.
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

Expected<void, int> Descriptor::close() noexcept
{
    if (fd_ < 0) return {};
    if (::close(release()) != 0) return Unexpected(errno);
    return {};
}

bool same_open_file(int one, int other)
{
    struct stat first {};
    struct stat second {};
    if (::fstat(one, &first) != 0 || ::fstat(other, &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace pegola::core
