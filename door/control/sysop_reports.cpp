/*
 * Sends each report to standard error or appends it to a log file that is opened anew for each
 * line. say checks the --log file first, then writes a waiting refusal, then the report itself, so
 * both lines already go to the place that replaces a refused file. line_known and guard write
 * nothing; they only settle where later reports go.
 */
#include "door/control/sysop_reports.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/system_call.h"
#include "door/base/report_text.h"
#include "door/control/own_files.h"

namespace pegola::control {

SysopReports::SysopReports(Clock& clock, std::optional<std::filesystem::path> log_file)
    : clock_(clock), log_file_(std::move(log_file))
{
}

void SysopReports::line_known(const std::vector<int>& caller_descriptors, const std::filesystem::path& folder)
{
    for (int fd : caller_descriptors) {
        if (core::same_open_file(STDERR_FILENO, fd)) {
            default_log_ = folder / report_log_name;
            return;
        }
    }
}

void SysopReports::guard(const std::vector<std::filesystem::path>& own_files)
{
    own_files_ = own_files;
    refuse_if_own();
}

void SysopReports::refuse_if_own()
{
    // A refusal is final: once refused_ is set the file is not compared again, even if guard
    // brings another list.
    if (!log_file_ || refused_) return;
    const std::optional<std::filesystem::path> own = same_file_as_any(*log_file_, own_files_);
    if (!own) return;
    refused_ = true;
    refusal_ = "--log " + shown_in_report(log_file_->string(), longest_path_shown) + " is the door's own " +
               shown_in_report(own->string(), longest_path_shown) + ": no report is written into it";
}

void SysopReports::say_refusal()
{
    if (refusal_.empty()) return;
    // Emptied before the write, so that the refusal goes out once, whichever of say and
    // say_refusal comes first.
    const std::string refusal = std::move(refusal_);
    refusal_.clear();
    write_line(refusal);
}

void SysopReports::say(std::string_view text)
{
    if (text.empty()) return;
    // Looked at again for every report: a file made since (a bulletin, say) may have become one of them.
    refuse_if_own();
    say_refusal();
    write_line(text);
}

void SysopReports::write_line(std::string_view text)
{
    const std::string line = "pegola: " + std::string(text) + "\n";
    const std::optional<std::filesystem::path> destination = log_file();
    if (!destination) {
        (void)core::write_all(STDERR_FILENO, line);
        return;
    }
    // One rounded reading serves both texts, so the date and the time cannot fall on different
    // sides of midnight.
    const LocalTime now = rounded_to_second(clock_.local_now());
    const std::string stamped = date_text(now) + " " + rounded_time_text(now) + " " + line;
    core::Descriptor fd = core::open_file(destination->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A log that cannot be written leaves the report nowhere rather than on the caller's screen.
    if (fd.is_open()) (void)core::write_all(fd.get(), stamped);
}

} // namespace pegola::control
