#include "door/records/data_lock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include "core/lock_file.h"
#include "core/system_call.h"
#include "door/base/report_text.h"
#include "door/records/money_text.h"
#include "door/records/queued_lock.h"
#include "door/terminal/events.h"

namespace pegola::records {

namespace {

std::filesystem::path lock_path(const std::filesystem::path& folder)
{
    return (folder.empty() ? std::filesystem::path(".") : folder) / data_lock_name;
}

int operation_for(DataLock::Kind kind) { return kind == DataLock::Kind::exclusive ? LOCK_EX : LOCK_SH; }

std::string seconds_text(std::chrono::milliseconds span)
{
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(span).count()) + " s";
}

// Where no thread or timer can be had: a look without waiting, again and again, for most_wait at most.
constexpr auto between_looks = std::chrono::milliseconds(20);

// Waits for the lock in the kernel's queue, most_wait at most (one timer, whose signal ends the wait): the
// lock, or the errno (ETIMEDOUT when the time ran out).
core::Expected<void, int> wait_at_most(int fd, int operation, std::chrono::milliseconds most_wait)
{
    const auto until = std::chrono::steady_clock::now() + most_wait;
    timer_t timer{};
    struct sigevent when_over {};
    when_over.sigev_notify = SIGEV_SIGNAL;
    when_over.sigev_signo = wake_signal();
    if (wake_signal_caught() && ::timer_create(CLOCK_MONOTONIC, &when_over, &timer) == 0) {
        struct itimerspec once {};
        const auto nanoseconds = std::chrono::nanoseconds(most_wait).count();
        once.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        once.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        if (once.it_value.tv_sec == 0 && once.it_value.tv_nsec == 0) once.it_value.tv_nsec = 1;
        ::timer_settime(timer, 0, &once, nullptr);
        int result = 0;
        // Another signal (one the program lets interrupt it) only makes the wait go on in the queue.
        while (::flock(fd, operation) != 0) {
            result = errno;
            if (result != EINTR) break;
            if (std::chrono::steady_clock::now() >= until) {
                result = ETIMEDOUT;
                break;
            }
            result = 0;
        }
        ::timer_delete(timer);
        if (result != 0) return core::Unexpected(result);
        return {};
    }
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return {};
        if (errno != EWOULDBLOCK && errno != EINTR) return core::Unexpected(errno);
        if (std::chrono::steady_clock::now() >= until) return core::Unexpected(ETIMEDOUT);
        struct timespec pause {
            0, std::chrono::nanoseconds(between_looks).count()
        };
        ::nanosleep(&pause, nullptr);
    }
}

// What the visit would have saved, for the sysop who mends it by hand.
std::string not_saved(const Door& door)
{
    const CurrentPlayer& current = door.state.current;
    if (current.name.empty()) return "nothing of the visit was saved";
    return "the visit of " + shown_in_report(current.name) + " (" + money_text(account_text(current.account)) +
           ") was not saved";
}

// Each turn at the lock leaves its mark in the lock file, which holds nothing else: the holder's process and
// the time. A node that waits after a hang-up tells by it a queue that moves (a restart, every node saving
// in turn) from a lock that one holder keeps, and gives up early only on the latter.
using TurnMark = std::array<char, 16>;

void leave_turn_mark(int fd)
{
    const std::int64_t words[2] = {
        static_cast<std::int64_t>(::getpid()),
        static_cast<std::int64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    [[maybe_unused]] auto written = ::pwrite(fd, words, sizeof words, 0);
}

TurnMark turn_mark(int fd)
{
    TurnMark mark{};
    [[maybe_unused]] auto read = ::pread(fd, mark.data(), mark.size(), 0);
    return mark;
}

} // namespace

// flock rather than fcntl: an fcntl lock belongs to the process and is dropped when any descriptor of
// the file closes, while this one belongs to the descriptor alone. The lock file is never removed,
// since removing it would let a waiting node lock a file that no newcomer opens any more.
DataLock::DataLock(const std::filesystem::path& folder, Kind kind, std::chrono::milliseconds most_wait)
{
    const std::filesystem::path path = lock_path(folder);
    if (kind == Kind::shared_read_only) {
        fd_ = core::open_file(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (!fd_.is_open() && errno == ENOENT) return;
    } else {
        fd_ = core::open_lock_file(folder.empty() ? std::filesystem::path(".") : folder, data_lock_name);
    }
    if (!fd_.is_open()) fail_for_errno(errno, "cannot open the lock file " + path.string());
    const core::Expected<void, int> locked = wait_at_most(fd_.get(), operation_for(kind), most_wait);
    if (locked) return;
    if (locked.error() == ETIMEDOUT)
        throw LockWaitOver("another process has held " + path.string() + " for " + seconds_text(most_wait) +
                           ": gave up waiting (fuser -v " + path.string() + " names it)");
    fail_for_errno(locked.error(), "cannot lock " + path.string());
}

namespace {

// When a queued save looks again whether it is still needed. The first look comes after the turns ahead of
// it in a short queue; the intervals grow by half each time, which keeps the looks of a thousand queued nodes
// to a few each, while those whose saves a full table made needless leave soon after it filled (the saves
// still needed wait behind them until they do). Each node's looks are shifted by a few milliseconds of its
// own, so that nodes queued together do not all read the files in the same instant.
constexpr auto first_look_again = std::chrono::milliseconds(20);
constexpr auto longest_between_looks = std::chrono::milliseconds(1000);
constexpr int look_shifts_ms = 16;

} // namespace

DataLock visit_lock(Door& door, const LockPatience& patience) { return *visit_lock_while_needed(door, {}, patience); }

std::optional<DataLock> visit_lock_while_needed(Door& door, const std::function<bool()>& needed,
                                                const LockPatience& patience)
{
    // What the visit showed before it came here ("Updating Records...") reaches both screens before the
    // lock and the files it guards may keep the door from its next wait; nothing waits under the lock.
    terminal::pass_on_output(door);
    const std::filesystem::path path = lock_path(door.work_dir);
    core::Descriptor fd = core::open_lock_file(door.work_dir, data_lock_name);
    if (!fd.is_open()) fail_for_errno(errno, "cannot open the lock file " + path.string());
    const auto taken = [&fd](std::unique_ptr<QueuedLock> queued) {
        leave_turn_mark(fd.get());
        return DataLock(std::move(fd), std::move(queued));
    };
    if (core::retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) return taken(nullptr);
    if (errno != EWOULDBLOCK) fail_for_errno(errno, "cannot lock " + path.string());

    // Without a thread to spare, the wait is one that the hang-up and end signals still cut short.
    std::unique_ptr<QueuedLock> queued = QueuedLock::queue(fd.get(), LOCK_EX).value_or(nullptr);
    const auto began = std::chrono::steady_clock::now();
    const auto longest_until = began + patience.longest;
    auto give_up_at = longest_until;
    bool after_hangup = false;
    TurnMark last_mark{};
    auto between_looks_again = first_look_again;
    auto look_again_at = began + first_look_again + std::chrono::milliseconds(::getpid() % look_shifts_ms);
    for (;;) {
        if (queued) {
            if (std::optional<core::Expected<void, int>> outcome = queued->outcome()) {
                if (!*outcome) fail_for_errno(outcome->error(), "cannot lock " + path.string());
                return taken(std::move(queued));
            }
        } else if (core::retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
            return taken(nullptr);
        }
        // F10, a hang-up, the time limit: any of them unwinds from here, withdrawing the request.
        terminal::poll_events(door, terminal::Tick::taken);
        const auto now = std::chrono::steady_clock::now();
        if (!after_hangup && (door.events.hangup_taken || door.hangup_requested())) {
            after_hangup = true;
            give_up_at = std::min(give_up_at, now + patience.after_hangup);
            last_mark = turn_mark(fd.get());
        }
        // Other nodes took their turns meanwhile: the queue moves, and this one's turn comes.
        if (after_hangup && now >= give_up_at && now < longest_until) {
            const TurnMark mark = turn_mark(fd.get());
            if (mark != last_mark) {
                last_mark = mark;
                give_up_at = std::min(longest_until, now + patience.after_hangup);
            }
        }
        if (needed && now >= look_again_at) {
            if (!needed()) return std::nullopt; // the request leaves the queue with queued
            between_looks_again = std::min(between_looks_again * 3 / 2, longest_between_looks);
            look_again_at = std::chrono::steady_clock::now() + between_looks_again;
        }
        if (now >= give_up_at)
            throw LockWaitOver("another process has held " + path.string() + " for " +
                               seconds_text(std::chrono::duration_cast<std::chrono::milliseconds>(now - began)) +
                               (after_hangup ? " after the hang-up" : "") + ": gave up waiting, and " +
                               not_saved(door) + " (fuser -v " + path.string() + " names the process)");
        auto timeout = std::chrono::ceil<std::chrono::milliseconds>(give_up_at - now);
        if (!queued) timeout = std::min(timeout, std::chrono::milliseconds(between_looks));
        if (needed)
            timeout = std::min(timeout, std::max(std::chrono::milliseconds(0),
                                                 std::chrono::ceil<std::chrono::milliseconds>(look_again_at - now)));
        terminal::wait_a_moment(door, timeout, terminal::WatchLine::no);
    }
}

std::string open_visit_lock_file(const Door& door)
{
    core::Descriptor fd = core::open_lock_file(door.work_dir, data_lock_name);
    if (!fd.is_open()) fail_for_errno(errno, "cannot open the lock file " + lock_path(door.work_dir).string());
    return core::lock_file_open_to_others(fd.get(), door.work_dir, data_lock_name).value_or("");
}

} // namespace pegola::records
