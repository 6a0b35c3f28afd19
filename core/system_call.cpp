/*
 * Wraps open, write and fsync so that interruptions and partial results are dealt with in one
 * place. The stop flag is looked at only by the open loop; writing and syncing keep retrying after
 * a stop signal.
 */
#include "core/system_call.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pegola::core {

namespace {

// Set from a signal handler, so of static storage: the one thing such a handler can reach.
volatile std::sig_atomic_t stop_signal_noted = 0;

} // namespace

void note_stop_signal() noexcept { stop_signal_noted = 1; }

Descriptor open_file(const char* path, int flags, mode_t mode)
{
    for (;;) {
        const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY, mode);
        if (fd != -1 || errno != EINTR || stop_signal_noted != 0) return Descriptor(fd);
    }
}

Expected<void, int> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t done = retry_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (done < 0) return Unexpected(errno);
        // Without this, a write that keeps taking nothing would loop forever.
        if (done == 0) return Unexpected(ENOSPC);
        // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return {};
}

Expected<void, int> sync_file(int fd)
{
    if (retry_eintr([&] { return ::fsync(fd); }) == 0 || errno == EINVAL) return {};
    return Unexpected(errno);
}

} // namespace pegola::core
