// What the boards the door knows by name hand it, where that differs from what their DOOR32.SYS says.
#pragma once

#include <string>
#include <string_view>

#include "door/control/drop_file.h"

namespace pegola::control {

// How a host's DOOR32.SYS is to be taken, beyond its own fields.
struct HostRules {
    // A comm type 2 socket carries the caller's bytes with telnet already taken out: telnet stays off
    // unless --telnet is given.
    bool socket_is_plain_bytes = false;
    // A comm type 2 handle of -1 names no descriptor: the caller is on standard input and output.
    bool no_handle_is_standard_streams = false;
    // A comm type 0 handle that is a connected socket (not standard input or output) is the caller's line,
    // served as any socket: telnet on unless --no-telnet.
    bool local_handle_may_be_socket = false;
    // DOOR32.SYS line 9 counts seconds, not minutes.
    bool time_left_in_seconds = false;
    // Said once in the log, and shown by --check, when a rule changed what the door does.
    std::string note;
};

// The rules for the host that wrote the drop file (DOOR32.SYS line 4 names it), the rules every host
// shares included.
HostRules rules_for(const DropFile& drop);

// Whether the host that names itself so on DOOR32.SYS line 4 writes the time left in seconds on line 9.
bool time_left_in_seconds(std::string_view bbs_software);
// Whether that host agreed the caller's telnet options at login and hands the door the live telnet stream,
// on which a client sends nothing again unless asked something new.
bool telnet_agreed_at_login(std::string_view bbs_software);

} // namespace pegola::control
