// Where the door's one-line reports for the sysop go: standard error, unless that is the caller's line,
// or a log file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/base/clock.h"

namespace pegola::control {

// The log file beside PEGOLA.Err that takes the reports when standard error is the caller's line.
constexpr const char* report_log_name = "PEGOLA.log";

class SysopReports {
public:
    // log_file: --log's path, taken in any case. Until the line is known, reports go to standard error.
    SysopReports(Clock& clock, std::optional<std::filesystem::path> log_file);

    // The caller's bytes pass through these descriptors: when standard error is one of them (the same
    // terminal or socket), reports go to report_log_name in folder instead (unless --log names a file).
    void line_known(const std::vector<int>& caller_descriptors, const std::filesystem::path& folder);

    // The door's own files (own_files.h), as far as they are known yet: a --log file that is one of them is
    // refused, said once with the next report (or by say_refusal), and the reports go where they would go
    // without --log. Nothing is ever written into it.
    void guard(const std::vector<std::filesystem::path>& own_files);
    // Whether guard has a --log file to look at: without one the list of own files is never read, and
    // finding each of them in any letter case is most of a start's system calls.
    bool guards_a_log_file() const { return log_file_ && !refused_; }
    // Says a refusal of --log that no report has said yet.
    void say_refusal();

    // One line, "pegola: " in front; nothing for an empty text. In a file it starts with the date and time.
    void say(std::string_view text);

    // The file the reports go to, or empty when they go to standard error.
    const std::optional<std::filesystem::path>& log_file() const
    {
        return log_file_ && !refused_ ? log_file_ : default_log_;
    }

private:
    void refuse_if_own();
    void write_line(std::string_view text);

    Clock& clock_;
    std::optional<std::filesystem::path> log_file_;    // --log's
    std::optional<std::filesystem::path> default_log_; // where reports go without it
    std::vector<std::filesystem::path> own_files_;
    bool refused_ = false;
    std::string refusal_; // said with the next report
};

} // namespace pegola::control
