// System calls as every program of the tree makes them: retried when a signal interrupts them.
#pragma once

#include <cerrno>
#include <string_view>
#include <sys/types.h>

#include "core/descriptor.h"
#include "core/expected.h"

namespace pegola::core {

// Calls call until it returns anything but -1 with errno EINTR. Not for close.
template <typename Call>
auto retry_eintr(Call call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// open(2) that never waits for a FIFO's other end or a device's carrier (O_NONBLOCK and O_NOCTTY are added),
// retried when a signal interrupts it unless the signal told the program to stop; a descriptor that is not
// open (errno set) when it fails.
Descriptor open_file(const char* path, int flags, mode_t mode = 0);

// Called by a program's handler for a signal that tells it to stop (the BBS hanging up or ending it): an
// open_file that such a signal interrupts gives up with EINTR instead of trying again. Async-signal-safe.
void note_stop_signal() noexcept;

// Writes every byte; else the errno of the write that failed (ENOSPC for one that took nothing).
Expected<void, int> write_all(int fd, std::string_view bytes);

// fsync(2), retried; else its errno. A file that cannot be synced (EINVAL: a pipe, a terminal,
// /dev/null) has nothing waiting for a disk and counts as synced.
Expected<void, int> sync_file(int fd);

} // namespace pegola::core
