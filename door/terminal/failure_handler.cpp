#include "door/terminal/failure_handler.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>

#include "core/descriptor.h"
#include "core/system_call.h"
#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"
#include "door/terminal/events.h"
#include "door/terminal/output.h"

namespace pegola::terminal {

namespace {

const char* message_for(std::int16_t code)
{
    switch (code) {
    case failure::device_io_error: return "Comm Port I/O Error";
    case failure::bad_file_name: return "Bad file name specified";
    case failure::file_not_found: return "File not found";
    case failure::permission_denied: return "Permission denied";
    default: return nullptr;
    }
}

// Appending with O_APPEND keeps lines from two nodes failing at once from overwriting each other.
void append_to_log(const std::filesystem::path& path, const std::string& line)
{
    core::Descriptor fd = core::open_file(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!fd.is_open()) fail_for_errno(errno, "cannot open the error log " + path.string());
    core::Expected<void, int> written = core::write_all(fd.get(), line);
    core::Expected<void, int> closed = fd.close();
    if (!written) fail_for_errno(written.error(), "cannot write the error log " + path.string());
    if (!closed) fail_for_errno(closed.error(), "cannot write the error log " + path.string());
}

} // namespace

std::string error_log_line(std::int16_t code, const LocalTime& when)
{
    // Rounded once, so that a time carried past midnight carries its date with it.
    const LocalTime rounded = rounded_to_second(when);
    return std::string(game_title) + " ERROR " + std::to_string(code) + " on " + date_text(rounded) + " at " +
           rounded_time_text(rounded) + crlf;
}

void handle_error(Door& door, std::int16_t code)
{
    if (code == failure::illegal_function_call) return;
    begin_ending(door);
    if (const char* message = message_for(code)) write_line(door, message);
    write_line(door, std::string("Please notify SYSOP, Program failure in ") + game_title);
    write_line(door, "Error " + std::string(code >= 0 ? " " : "") + std::to_string(code));
    // The report is seen before the log is written: a log that cannot be written ends the program at once.
    pass_on_output(door);
    // A log from a DOS board (PEGOLA.ERR) is the log: a second one beside it would go unread.
    std::optional<std::filesystem::path> log = find_file_any_case(door.work_dir, error_log_name);
    append_to_log(log ? *log : door.file(error_log_name), error_log_line(code, door.clock.local_now()));
    end_visit(door, ExitReason::failure);
}

} // namespace pegola::terminal
