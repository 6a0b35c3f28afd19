#include "door/control/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "core/system_call.h"

namespace pegola::control {

namespace {

// A signal handler can reach nothing but values of static storage: the flag, and the pipe that wakes
// a poll() which began just before the signal came (the flag alone would wait for the poll's timeout).
volatile std::sig_atomic_t hangup_flag = 0;
int wake_pipe[2] = {-1, -1};

extern "C" void note_hangup(int)
{
    int saved_errno = errno;
    hangup_flag = 1;
    core::note_stop_signal();
    if (wake_pipe[1] >= 0) [[maybe_unused]]
        auto written = ::write(wake_pipe[1], "!", 1);
    errno = saved_errno;
}

} // namespace

void install_signal_handlers()
{
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = note_hangup;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a poll() that the signal interrupts returns at once and the loop looks at the flag.
    action.sa_flags = 0;
    // SIGQUIT and the two user signals end a process by default too; a BBS or its sysop may send any of them
    // to end a visit, which must then be saved and its terminals given back as for SIGTERM.
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaction(signal_number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool hangup_signalled() { return hangup_flag != 0; }

int hangup_handle() { return wake_pipe[0]; }

} // namespace pegola::control
