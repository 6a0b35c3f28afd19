// Admission of the caller: a new month, the room check, a new player, the once-a-day rule, the statistics.
#pragma once

#include "door/base/door.h"

namespace pegola::records {

// Returns when the caller may go on to the main menu; otherwise ends the visit (exit reason 1 or 2).
void admit_caller(Door& door);

} // namespace pegola::records
