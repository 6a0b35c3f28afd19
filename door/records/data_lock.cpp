#include "door/records/data_lock.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>

#include "core/system_call.h"
#include "door/base/run_time_failure.h"
#include "door/terminal/events.h"

namespace pegola::records {

namespace {

// The longest one try for a lock another node holds waits, before the visit's events are looked at.
constexpr auto lock_retry = std::chrono::milliseconds(50);

extern "C" void end_the_try(int) {}

// The signal of the timer that ends a try: caught without SA_RESTART, it makes the waiting flock return
// EINTR. Installed once, the first time it is needed; false when it cannot be.
bool try_signal_caught()
{
    static const bool caught = [] {
        struct sigaction action {};
        action.sa_handler = end_the_try;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return ::sigaction(SIGRTMIN, &action, nullptr) == 0;
    }();
    return caught;
}

// One try that waits in the kernel's queue for the lock, so that a node letting it go hands it on at
// once (hundreds of nodes leaving together queue there), but for lock_retry at most: 0, or the errno
// (EINTR when the time ran out or a signal came). Where no timer can be had, the try waits as long as
// it takes.
int try_for(int fd, int operation)
{
    timer_t timer{};
    struct sigevent when_over {};
    when_over.sigev_notify = SIGEV_SIGNAL;
    when_over.sigev_signo = SIGRTMIN;
    if (!try_signal_caught() || ::timer_create(CLOCK_MONOTONIC, &when_over, &timer) != 0)
        return core::retry_eintr([&] { return ::flock(fd, operation); }) == 0 ? 0 : errno;
    struct itimerspec once {};
    once.it_value.tv_nsec = std::chrono::nanoseconds(lock_retry).count();
    ::timer_settime(timer, 0, &once, nullptr);
    const int result = ::flock(fd, operation) == 0 ? 0 : errno;
    ::timer_delete(timer);
    return result;
}

} // namespace

// flock rather than fcntl: an fcntl lock belongs to the process and is dropped when any descriptor of
// the file closes, while this one belongs to the descriptor alone. The lock file is never removed,
// since removing it would let a waiting node lock a file that no newcomer opens any more.
DataLock::DataLock(const std::filesystem::path& folder, Kind kind, const std::function<void()>& between_tries)
{
    const std::filesystem::path path = (folder.empty() ? std::filesystem::path(".") : folder) / data_lock_name;
    if (kind == Kind::shared_read_only) {
        fd_ = core::open_file(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (!fd_.is_open() && errno == ENOENT) return;
    } else {
        fd_ = core::open_file(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (!fd_.is_open()) fail_for_errno(errno, "cannot open the lock file " + path.string());
    const int operation = kind == Kind::exclusive ? LOCK_EX : LOCK_SH;
    if (!between_tries) {
        if (core::retry_eintr([&] { return ::flock(fd_.get(), operation); }) != 0)
            fail_for_errno(errno, "cannot lock " + path.string());
        return;
    }
    for (int error = try_for(fd_.get(), operation); error != 0; error = try_for(fd_.get(), operation)) {
        if (error != EINTR) fail_for_errno(error, "cannot lock " + path.string());
        between_tries();
    }
}

DataLock visit_lock(Door& door, DataLock::Kind kind)
{
    // What the visit showed before it came here ("Updating Records...") reaches both screens before the
    // lock and the files it guards may keep the door from its next wait; nothing waits under the lock.
    terminal::pass_on_output(door);
    // The try itself did the waiting; the moment's wait only takes what came meanwhile.
    return DataLock(door.work_dir, kind, [&door] {
        terminal::poll_events(door, terminal::Tick::taken);
        terminal::wait_a_moment(door, std::chrono::milliseconds(0), terminal::WatchLine::no);
    });
}

} // namespace pegola::records
