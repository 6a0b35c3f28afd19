// The caller's minutes: the tick every 60 seconds and the time limit.
#pragma once

#include "door/base/door.h"

namespace pegola::terminal {

// Every 60 seconds: one minute less, the status bar's time field, the warnings at 3, 2 and 1,
// and the time-limit ending at 0 (exit reason 9).
void minute_tick(Door& door);

} // namespace pegola::terminal
