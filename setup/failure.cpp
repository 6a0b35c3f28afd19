#include "setup/failure.h"

#include <cstring>

namespace pegola::setup {

std::string failure_report(const FileError& failure)
{
    std::string report = "Error ";
    report += std::to_string(failure_code(failure.error_number, failure.step));
    switch (failure.step) {
    case FileStep::look: report += " looking for "; break;
    case FileStep::read: report += " reading "; break;
    case FileStep::remove: report += " removing "; break;
    default: report += " writing "; break;
    }
    report += failure.path.string();
    report += ": ";
    report += std::strerror(failure.error_number);
    report += ". Setup stopped.";
    return report;
}

} // namespace pegola::setup
