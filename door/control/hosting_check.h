// pegola --check: started by the BBS exactly as a visit would be, the door plays nothing and changes no
// file; it shows whoever is on the line how it was started, and what to mend.
#pragma once

#include <string_view>

#include "door/base/door.h"
#include "door/control/caller_line.h"
#include "door/control/command_options.h"
#include "door/control/visit.h"

namespace pegola::control {

// The report: descriptors 0 to 2 and the handle, the drop file as read, the line chosen, telnet, the
// character set and the terminal's answers to the probe, the files the door writes and whether it may,
// and for each mismatch found the option or setting that mends it. On a line the door can use it is shown
// to the caller (and on the sysop's console), followed by a wait for ENTER, and the outcome is status 0;
// when there is no line to show it on, it is the outcome's notes, for standard error, with status 3.
VisitOutcome run_hosting_check(Door& door, std::string_view tail, const CommandOptions& options, LinePlace& place);

} // namespace pegola::control
