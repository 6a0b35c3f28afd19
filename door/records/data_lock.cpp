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
    fd_ = core::open_file(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (!fd_.is_open()) fail_for_errno(errno, "cannot open the lock file " + path.string());
    if (core::retry_eintr([&] { return ::flock(fd_.get(), kind == Kind::shared ? LOCK_SH : LOCK_EX); }) != 0)
        fail_for_errno(errno, "cannot lock " + path.string());
}

} // namespace pegola::records
