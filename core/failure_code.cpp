#include "core/failure_code.h"

#include <cerrno>

namespace pegola::core {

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
    case EIO: return failure::device_io_error;
    case EMFILE:
    case ENFILE: return failure::too_many_files;
    case ENAMETOOLONG:
    case EINVAL: return failure::bad_file_name;
    case ENOMEM: return failure::out_of_memory;
    // Whatever else a file operation meets (a loop of links, a folder in the file's place, a busy
    // file) is a file the door cannot use, not a device that failed.
    default: return failure::path_file_access_error;
    }
}

std::int16_t failure_code(int error_number, FileStep step)
{
    if (error_number == ENOENT && (step == FileStep::create || step == FileStep::look)) return failure::path_not_found;
    return failure_code_for_errno(error_number);
}

} // namespace pegola::core
