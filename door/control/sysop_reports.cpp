#include "door/control/sysop_reports.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/system_call.h"

namespace pegola::control {

SysopReports::SysopReports(Clock& clock, std::optional<std::filesystem::path> log_file)
    : clock_(clock), log_file_(std::move(log_file))
{
}

void SysopReports::line_known(const std::vector<int>& caller_descriptors, const std::filesystem::path& folder)
{
    if (log_file_) return;
    for (int fd : caller_descriptors) {
        if (core::same_open_file(STDERR_FILENO, fd)) {
            log_file_ = folder / report_log_name;
            return;
        }
    }
}

void SysopReports::say(std::string_view text)
{
    if (text.empty()) return;
    const std::string line = "pegola: " + std::string(text) + "\n";
    if (!log_file_) {
        [[maybe_unused]] int ignored = core::write_all(STDERR_FILENO, line);
        return;
    }
    const LocalTime now = rounded_to_second(clock_.local_now());
    const std::string stamped = date_text(now) + " " + rounded_time_text(now) + " " + line;
    core::Descriptor fd = core::open_file(log_file_->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A log that cannot be written leaves the report nowhere rather than on the caller's screen.
    if (fd.is_open()) [[maybe_unused]]
        int ignored = core::write_all(fd.get(), stamped);
}

} // namespace pegola::control
