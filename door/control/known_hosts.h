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
    // Said once in the log, and shown by --check, when a rule changed what the door does.
    std::string note;
};

// The rules for the host that wrote the drop file (DOOR32.SYS line 4 names it), the rules every host
// shares included.
HostRules rules_for(const DropFile& drop);

} // namespace pegola::control
