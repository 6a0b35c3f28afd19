#include "door/records/queued_lock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <sys/file.h>
#include <system_error>

namespace pegola::records {

namespace {

extern "C" void end_the_wait(int) {}

// How often the other thread is told again while it has not looked: a signal that lands just before it
// begins to sleep would otherwise wake nothing.
constexpr long retell_nanoseconds = 1'000'000;

void pause_briefly()
{
    struct timespec span {
        0, retell_nanoseconds
    };
    ::nanosleep(&span, nullptr);
}

} // namespace

bool wake_signal_caught()
{
    static const bool caught = [] {
        struct sigaction action {};
        action.sa_handler = end_the_wait;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return ::sigaction(wake_signal(), &action, nullptr) == 0;
    }();
    return caught;
}

int wake_signal() { return SIGRTMIN; }

core::Expected<std::unique_ptr<QueuedLock>, int> QueuedLock::queue(int fd, int operation)
{
    if (!wake_signal_caught()) return core::Unexpected(EINVAL);
    try {
        return std::unique_ptr<QueuedLock>(new QueuedLock(fd, operation));
    } catch (const std::system_error& refused) {
        return core::Unexpected(refused.code().value());
    }
}

QueuedLock::QueuedLock(int fd, int operation) : fd_(fd), operation_(operation), requester_(::pthread_self())
{
    // Created with every signal blocked, so that the BBS's hang-up always reaches the requesting thread (whose
    // poll its pipe wakes) and never this one, not even before it has set its own mask.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

QueuedLock::~QueuedLock()
{
    withdrawn_ = true;
    // The signal may land before the thread is back in flock; it is sent until the thread is done. Often
    // the lock has come and the thread only waits to be seen: it ends within microseconds of the signal,
    // and this runs while the lock is held, so it looks rather than sleeps.
    while (!finished_) {
        ::pthread_kill(thread_.native_handle(), wake_signal());
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(retell_nanoseconds);
        while (!finished_ && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    thread_.join();
}

std::optional<core::Expected<void, int>> QueuedLock::outcome()
{
    const int outcome = outcome_;
    if (outcome == still_queued) return std::nullopt;
    seen_ = true;
    if (outcome != 0) return core::Unexpected(outcome);
    return core::Expected<void, int>{};
}

void QueuedLock::run()
{
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wake_signal());
    ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    int outcome = 0;
    for (;;) {
        if (withdrawn_) {
            outcome = ECANCELED;
            break;
        }
        if (::flock(fd_, operation_) == 0) break;
        if (errno != EINTR) {
            outcome = errno;
            break;
        }
    }
    outcome_ = outcome;
    while (!seen_ && !withdrawn_) {
        ::pthread_kill(requester_, wake_signal());
        pause_briefly();
    }
    finished_ = true;
}

} // namespace pegola::records
