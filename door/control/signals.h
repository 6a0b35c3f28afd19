// The BBS's hang-up and end signals, turned into a flag the door's loop looks at.
#pragma once

namespace pegola::control {

// SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1 and SIGUSR2 set the flag (the visit then ends as for a lost carrier, so the
// records are saved and the terminal restored); SIGPIPE is ignored so a vanished peer is an error, not a death.
void install_signal_handlers();
bool hangup_signalled();
// Readable once a hang-up has been signalled, for poll(); -1 when there is none.
int hangup_handle();

} // namespace pegola::control
