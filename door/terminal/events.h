// The events taken between the door's steps: a hang-up from the BBS, the sysop's F10 key, the minute tick.
#pragma once

#include <chrono>

#include "door/base/door.h"

namespace pegola::terminal {

// Whether a due minute tick may run here. Ticks run only where the door waits, so a tick's warning never
// lands in the middle of a screen being drawn; keys and hang-ups are taken at every step.
enum class Tick { taken, held };

// Arms F10 and the minute tick; the first tick comes 60 seconds from now.
void arm_events(Door& door);
// Takes what is due. May end the visit (F10, a hang-up, the time limit).
void poll_events(Door& door, Tick tick);
// Brings the sysop's screen up to date and sleeps until a key, a byte on the line (when watch_line is yes) or
// the timeout, never past the next minute tick.
enum class WatchLine { yes, no };
void wait_a_moment(Door& door, std::chrono::milliseconds timeout, WatchLine watch_line);

} // namespace pegola::terminal
