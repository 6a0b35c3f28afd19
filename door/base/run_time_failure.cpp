#include "door/base/run_time_failure.h"

#include <cerrno>
#include <cstring>

namespace pegola {

std::int16_t failure_code_for_errno(int error_number)
{
    switch (error_number) {
    case ENOENT: return failure::file_not_found;
    case ENOTDIR: return failure::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS: return failure::permission_denied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return failure::disk_full;
    case EMFILE:
    case ENFILE: return failure::too_many_files;
    case ENAMETOOLONG:
    case EINVAL: return failure::bad_file_name;
    case EISDIR:
    case EBUSY:
    case ETXTBSY: return failure::path_file_access_error;
    case ENOMEM: return failure::out_of_memory;
    default: return failure::device_io_error;
    }
}

void fail_for_errno(int error_number, const std::string& what)
{
    throw RunTimeFailure(failure_code_for_errno(error_number), what + ": " + std::strerror(error_number));
}

} // namespace pegola
