#include "door/control/signals.h"

#include <csignal>
#include <initializer_list>

namespace pegola::control {

namespace {

// A signal handler can reach nothing but a flag of static storage: this is the door's only such value.
volatile std::sig_atomic_t hangup_flag = 0;

extern "C" void note_hangup(int) { hangup_flag = 1; }

} // namespace

void install_signal_handlers()
{
    struct sigaction action {};
    action.sa_handler = note_hangup;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a poll() that the signal interrupts returns at once and the loop looks at the flag.
    action.sa_flags = 0;
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) sigaction(signal_number, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool hangup_signalled() { return hangup_flag != 0; }

} // namespace pegola::control
