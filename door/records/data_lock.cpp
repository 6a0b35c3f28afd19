#include "door/records/data_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "core/system_call.h"
#include "door/base/run_time_failure.h"

namespace pegola::records {

// flock rather than fcntl: an fcntl lock belongs to the process and is dropped when any descriptor of
// the file closes, while this one belongs to the descriptor alone. The lock file is never removed,
// since removing it would let a waiting node lock a file that no newcomer opens any more.
DataLock::DataLock(const std::filesystem::path& folder, Kind kind)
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
    if (core::retry_eintr([&] { return ::flock(fd_.get(), operation); }) != 0)
        fail_for_errno(errno, "cannot lock " + path.string());
}

} // namespace pegola::records
