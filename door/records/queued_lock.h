// A flock request that waits in the kernel's queue on a thread of its own, so that the thread that made it
// goes on taking its events (F10, a hang-up, the minute tick) meanwhile. The request is made once and stays
// queued: the lock passes to it the moment its holder lets go, however many nodes wait behind.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <pthread.h>
#include <thread>

#include "core/expected.h"

namespace pegola::records {

// The signal that ends a wait early, caught without SA_RESTART by a handler that does nothing: a blocking
// call it interrupts returns EINTR. Installed the first time it is asked for; false when it cannot be.
bool wake_signal_caught();
int wake_signal();

class QueuedLock {
public:
    // Queues operation (LOCK_EX or LOCK_SH) on fd, which must stay open for as long as the request lives.
    // Once the lock is held or refused, the thread that made the request is interrupted by wake_signal until
    // it has looked at outcome, so that any wait of its own (a poll) ends at once. The errno of the refusal
    // when no thread can be had (EAGAIN) or the wake signal cannot be caught (EINVAL).
    static core::Expected<std::unique_ptr<QueuedLock>, int> queue(int fd, int operation);
    // Takes the request out of the queue if it is still there; a lock that came stays with fd.
    ~QueuedLock();
    QueuedLock(const QueuedLock&) = delete;
    QueuedLock& operator=(const QueuedLock&) = delete;

    // nullopt while queued; then the lock held, or the errno of its refusal.
    std::optional<core::Expected<void, int>> outcome();

private:
    // Throws std::system_error when no thread can be had.
    QueuedLock(int fd, int operation);
    static constexpr int still_queued = -1;
    void run();

    int fd_;
    int operation_;
    pthread_t requester_;
    std::atomic<int> outcome_{still_queued};
    std::atomic<bool> seen_{false};
    std::atomic<bool> withdrawn_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace pegola::records
