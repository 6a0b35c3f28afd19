#include "door/records/data_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "core/system_call.h"
#include "door/base/run_time_failure.h"
#include "door/terminal/events.h"

namespace pegola::records {

namespace {

// Between two tries for a lock another node holds: a save takes milliseconds.
constexpr auto lock_retry = std::chrono::milliseconds(50);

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
    const int operation = (kind == Kind::exclusive ? LOCK_EX : LOCK_SH) | (between_tries ? LOCK_NB : 0);
    while (core::retry_eintr([&] { return ::flock(fd_.get(), operation); }) != 0) {
        if (!between_tries || errno != EWOULDBLOCK) fail_for_errno(errno, "cannot lock " + path.string());
        between_tries();
    }
}

DataLock visit_lock(Door& door, DataLock::Kind kind)
{
    return DataLock(door.work_dir, kind, [&door] {
        terminal::poll_events(door, terminal::Tick::taken);
        terminal::wait_a_moment(door, lock_retry, terminal::WatchLine::no);
    });
}

} // namespace pegola::records
