// One run of the door: start-up, the visit, and the exit path however the visit ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/base/door.h"
#include "door/control/caller_line.h"
#include "door/control/command_options.h"

namespace pegola::control {

struct VisitOutcome {
    int status = 0;
    // A failure that could not be handled (one inside the failure handler or after it): for the sysop.
    std::string unhandled_failure;
    // The failure the handler reported and logged, as one line with its code, file and the system's
    // message: for the sysop's standard error, since PEGOLA.Err keeps only the code and the time.
    std::string failure_report;
    // Why the line the drop file or the options named could not be used.
    std::string line_report;
    // More lines for the sysop, each a report of its own (the hosting check's, when it has no line).
    std::vector<std::string> notes;
};

// Runs the whole visit for a non-empty command tail and returns the program's exit status.
VisitOutcome run_visit(Door& door, std::string_view tail, const CommandOptions& options, LinePlace& place);
// The same with no options, on the line the door holds.
VisitOutcome run_visit(Door& door, std::string_view tail);

} // namespace pegola::control
