// The door program: one visit of one caller, started by the BBS with the configuration file's path,
// or by the sysop with LOCAL.
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "door/base/clock.h"
#include "door/base/door.h"
#include "door/base/random_source.h"
#include "door/control/signals.h"
#include "door/control/start_up.h"
#include "door/control/visit.h"
#include "door/line/tty_line.h"
#include "door/terminal/local_console.h"
#include "door/terminal/tty_host_terminal.h"

namespace {

void say_to_sysop(const std::string& text)
{
    if (text.empty()) return;
    std::string line = "pegola: " + text + "\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace

int main(int argc, char** argv)
{
    using namespace pegola;
    const std::string tail = control::command_tail(std::vector<std::string>(argv + 1, argv + argc));
    if (control::command_line_from(tail).empty()) {
        std::fputs(control::invalid_command_line_text, stdout);
        return 1;
    }

    control::install_signal_handlers();
    SystemClock clock;
    const LocalTime now = clock.local_now();
    SeededRandom random(static_cast<std::uint32_t>(now.hour * 3600 + now.minute * 60 + now.second));
    line::TtyLine line(control::hangup_signalled);
    control::VisitOutcome outcome;
    std::string size_notice;
    std::string line_problem;
    {
        terminal::TtyHostTerminal host;
        terminal::LocalConsole console(host);
        Door door(line, console, clock, random);
        door.hangup_requested = control::hangup_signalled;
        door.hangup_handle = control::hangup_handle();
        outcome = control::run_visit(door, tail);
        console.refresh();
        size_notice = host.size_notice();
        line_problem = line.open_problem();
        host.restore();
    }
    // Said once the sysop's terminal is back to normal, where it stays readable.
    say_to_sysop(outcome.unhandled_failure);
    say_to_sysop(line_problem);
    say_to_sysop(size_notice);
    return outcome.status;
}
