#include "door/records/data_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "door/base/run_time_failure.h"

namespace pegola::records {

// flock rather than fcntl: an fcntl lock belongs to the process and is dropped when any descriptor of
// the file closes, while this one belongs to the descriptor alone. The lock file is never removed,
// since removing it would let a waiting node lock a file that no newcomer opens any more.
DataLock::DataLock(const std::filesystem::path& folder)
{
    const std::filesystem::path path = (folder.empty() ? std::filesystem::path(".") : folder) / data_lock_name;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fail_for_errno(errno, "cannot open the lock file " + path.string());
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail_for_errno(error, "cannot lock " + path.string());
    }
}

DataLock::~DataLock()
{
    if (fd_ >= 0) ::close(fd_);
}

} // namespace pegola::records
