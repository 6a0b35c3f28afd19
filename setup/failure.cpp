#include "setup/failure.h"

#include <cerrno>
#include <cstring>

namespace pegola::setup {

int failure_code(int error_number, FileStep step)
{
    switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61; // disk full
    case EACCES:
    case EPERM:
    case EROFS: return 70;   // permission denied
    case EIO: return 57;     // device input/output error
    case ENOTDIR: return 76; // path not found
    case ENOENT:
        // Creating or searching fails this way only for a missing folder; later, only the temporary
        // file itself can have gone.
        return step == FileStep::Create || step == FileStep::Look ? 76 : 53;
    default: return 75; // path or file access error
    }
}

std::string failure_report(const FileFailure& failure)
{
    std::string report = "Error ";
    report += std::to_string(failure_code(failure.error_number, failure.step));
    report += failure.step == FileStep::Look ? " looking for " : " writing ";
    report += failure.file_name;
    report += ": ";
    report += std::strerror(failure.error_number);
    report += ". Setup stopped.";
    return report;
}

} // namespace pegola::setup
