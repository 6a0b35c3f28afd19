// The caller's minutes, the sysop's status bar and the sysop's F10 key.
#pragma once

#include "door/base/door.h"

namespace pegola::terminal {


// Every 60 seconds: one minute less, the status bar's time field, the warnings at 3, 2 and 1,
// and the time-limit ending at 0 (exit reason 9).
void minute_tick(Door& door);
// F10: sends the caller back to the BBS at once (exit reason 10); nothing is saved.
[[noreturn]] void sysop_key(Door& door);
// The two-row status bar at the bottom of the local console; the caller sees a cleared screen.
void draw_status_line(Door& door);

} // namespace pegola::terminal
