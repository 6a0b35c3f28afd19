// One run of the door: start-up, the visit, and the exit path however the visit ends.
#pragma once

#include <string>
#include <string_view>

#include "door/base/door.h"

namespace pegola::control {

struct VisitOutcome {
    int status = 0;
    // A failure that could not be handled (one inside the failure handler or after it): for the sysop.
    std::string unhandled_failure;
};

// Runs the whole visit for a non-empty command tail and returns the program's exit status.
VisitOutcome run_visit(Door& door, std::string_view tail);

} // namespace pegola::control
