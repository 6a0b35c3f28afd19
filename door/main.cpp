// The door program: one visit of one caller, started by the BBS with options and the configuration
// file's path, or by the sysop with LOCAL.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/descriptor.h"
#include "door/base/blanks.h"
#include "door/base/clock.h"
#include "door/base/door.h"
#include "door/base/last_resort.h"
#include "door/base/random_source.h"
#include "door/base/report_text.h"
#include "door/base/visit_end.h"
#include "door/control/caller_line.h"
#include "door/control/command_options.h"
#include "door/control/hosting_check.h"
#include "door/control/own_files.h"
#include "door/control/signals.h"
#include "door/control/standard_descriptors.h"
#include "door/control/start_up.h"
#include "door/control/sysop_reports.h"
#include "door/control/visit.h"
#include "door/terminal/console_server.h"
#include "door/terminal/local_console.h"
#include "door/terminal/tty_host_terminal.h"

namespace {

// Reports of the console served to the sysop's tool kept for the end; more would be a flood.
constexpr std::size_t most_waiting_reports = 16;

void say_to_sysop(const std::string& text)
{
    if (text.empty()) return;
    std::string line = "pegola: " + text + "\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

// Whether the caller's bytes pass through the door's own standard input or output: the caller on them, or
// a handle that names one of them (a tty as a serial line by descriptor 0, say). No console is drawn there.
bool caller_on_door_terminal(const pegola::control::LineChoice& choice)
{
    if (choice.on_door_terminal()) return true;
    for (int fd : choice.caller_descriptors())
        if (pegola::core::same_open_file(STDIN_FILENO, fd) || pegola::core::same_open_file(STDOUT_FILENO, fd))
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
try {
    using namespace pegola;
    control::open_missing_standard_descriptors();
    const char* charset_variable = std::getenv("PEGOLA_CHARSET");
    const control::ParsedCommand command =
        control::parse_command(std::vector<std::string>(argv + 1, argv + argc),
                               charset_variable ? std::optional<std::string>(charset_variable) : std::nullopt);
    switch (command.action) {
    case control::CommandAction::help:
        std::fputs(control::usage_text().c_str(), stdout);
        return exit_status::visit_ended;
    case control::CommandAction::version:
        std::fputs(control::version_line().c_str(), stdout);
        return exit_status::visit_ended;
    case control::CommandAction::refuse: say_to_sysop(command.problem); return exit_status::bad_command_line;
    case control::CommandAction::visit: break;
    }
    const control::CommandOptions& options = command.options;
    // Taken before anything is read, as make and tar take -C: the folder the BBS started the door in
    // no longer matters.
    if (options.folder && ::chdir(options.folder->c_str()) != 0) {
        say_to_sysop("cannot enter the door's folder " + shown_in_report(*options.folder, longest_path_shown) + ": " +
                     std::strerror(errno));
        return exit_status::bad_command_line;
    }
    const std::string tail = control::command_tail(options.tail_words);
    if (control::command_line_from(tail).empty()) {
        std::fputs(control::invalid_command_line_text, stdout);
        return exit_status::bad_command_line;
    }

    control::install_signal_handlers();
    last_resort::install();
    SystemClock clock;
    control::SysopReports reports(clock, options.log_file);
    // The door's own files as the command line names them; the rest once the configuration is read.
    const std::string configuration_path =
        control::started_as_from(tail) == StartedAs::local ? std::string() : std::string(without_leading_blanks(tail));
    auto guard_own_files = [&](const DoorState& state) {
        if (reports.guards_a_log_file()) reports.guard(control::door_own_files(state, ".", configuration_path));
    };
    if (reports.guards_a_log_file()) {
        const auto named = std::make_unique<DoorState>();
        if (options.drop_file) named->drop_file_path = *options.drop_file;
        guard_own_files(*named);
    }
    // --stdio names the caller's line before the configuration and the drop file are read: a failure to
    // read them, machine paths and all, is the sysop's to hear of and never reaches the caller's screen.
    if (options.stdio && !options.check) reports.line_known({STDIN_FILENO, STDOUT_FILENO}, ".");
    const LocalTime now = clock.local_now();
    SeededRandom random(static_cast<std::uint32_t>(now.hour * 3600 + now.minute * 60 + now.second));
    control::CallerLine line(control::hangup_signalled);
    control::VisitOutcome outcome;
    std::string size_notice;
    std::string line_problem;
    std::vector<std::string> console_reports;
    {
        terminal::NoHostTerminal no_terminal;
        // On the heap, and only for a sysop's terminal: its copy of the screen would otherwise take a page of
        // every headless door's stack.
        std::unique_ptr<terminal::TtyHostTerminal> host;
        terminal::ConsoleServer served(no_terminal);
        // A report said while the door draws on the sysop's terminal would tear the screen: it waits for
        // the end, with the others. One that goes to a log file is written at once.
        served.say = [&](const std::string& text) {
            if (!host || ::isatty(STDERR_FILENO) != 1 || reports.log_file()) reports.say(text);
            else if (console_reports.size() < most_waiting_reports) console_reports.push_back(text);
        };
        terminal::LocalConsole console(served);
        Door door(line, console, clock, random);
        // Nothing is drawn before the caller's line is known: a caller on standard input and output has
        // the door's terminal, where no sysop console is drawn and no key read.
        line.when_chosen([&](const control::LineChoice& choice) {
            // The check writes no file: its report is on the line, where the sysop trying the entry is.
            if (!options.check) reports.line_known(choice.caller_descriptors(), ".");
            guard_own_files(door.state);
            if (!caller_on_door_terminal(choice) && !options.stdio &&
                control::standard_streams_are_doors_own_terminal()) {
                host = std::make_unique<terminal::TtyHostTerminal>();
                served.show_on(*host);
                console.refresh();
            }
            if (!options.check && !choice.note.empty()) served.say(choice.note);
        });
        door.console_server = &served;
        door.hangup_requested = control::hangup_signalled;
        door.hangup_handle = control::hangup_handle();
        outcome = options.check ? control::run_hosting_check(door, tail, options, line)
                                : control::run_visit(door, tail, options, line);
        guard_own_files(door.state);
        console.refresh();
        served.stop();
        line_problem = line.open_problem();
        if (host) {
            size_notice = host->size_notice();
            host->restore();
        }
    }
    // Said once the sysop's terminal is back to normal, where it stays readable.
    reports.say(outcome.line_report);
    reports.say(outcome.failure_report);
    reports.say(outcome.unhandled_failure);
    reports.say(line_problem);
    reports.say(size_notice);
    for (const std::string& report : console_reports) reports.say(report);
    for (const std::string& note : outcome.notes) reports.say(note);
    reports.say_refusal();
    return outcome.status;
} catch (...) {
    // Only when even the report of a failure failed (memory ran out again, say). Unwinding to here has
    // run the destructors that give the sysop's terminal and the caller's line back as they were found;
    // an exception left to escape main would have ended the program without them.
    constexpr std::string_view text = "pegola: stopped by a failure that could not be reported\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
    return pegola::exit_status::failure_not_handled;
}
