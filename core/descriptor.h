// A file descriptor that closes itself, owned by one object at a time.
#pragma once

#include "core/expected.h"

namespace pegola::core {

class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { (void)close(); }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes it now; else the errno of a close that failed (written data may then be lost).
    // Never retried: after EINTR the descriptor is already gone on Linux.
    Expected<void, int> close() noexcept;

private:
    int fd_ = -1;
};

// Whether two descriptors are open on the same file, terminal or socket (by device and inode).
bool same_open_file(int one, int other);

} // namespace pegola::core
