// The events taken between the door's steps: a hang-up from the BBS, the sysop's F10 key, the minute tick.
#pragma once

#include <chrono>

#include "door/base/door.h"

namespace pegola::terminal {

// Whether a due minute tick may run here. Ticks run only where the door waits, so a tick's warning lands in
// the middle of a screen only when the caller holds output and the door waits for the line there; keys and
// hang-ups are taken at every step.
enum class Tick { taken, held };

// A line whose output queue has not once been empty for this long is a caller who is gone, as one who types
// nothing for three minutes is: the carrier ending, which saves the visit.
constexpr std::chrono::minutes held_output_limit{3};

// Arms F10 and the minute tick; the first tick comes 60 seconds from now.
void arm_events(Door& door);
// Takes what is due. May end the visit (F10, a hang-up, the time limit, held_output_limit).
void poll_events(Door& door, Tick tick);
// Notes whether the line is behind (output it offered still waits), for the held-output watch of poll_events.
void look_at_output_queue(Door& door);
// Whether poll_events with Tick::taken would run a minute tick now.
bool tick_due(const Door& door);
// The one rule for sending while output waits: whether a send waits for the caller's line to pass it on. It
// does not inside a tick's handler, where waiting would hold back the events after it (the next tick, the time
// limit), nor once the visit is ending: an ending goes on at once, and closing the line passes on what waits.
bool sends_wait(const Door& door);
// The visit is ending (inactivity, the time limit, F10, a failure, the caller's own way out): from here on
// sends only queue. Said before the ending's own screen is drawn.
void begin_ending(Door& door);
// begin_ending, the exit reason set, and the visit unwound to the exit path.
[[noreturn]] void end_visit(Door& door, ExitReason reason);
// Passes on what the door sent since its last wait and brings the sysop's screen up to date, without waiting:
// before work that may keep the door from its next wait for a while (a lock, the files of a save), so that
// what the door wrote before that work is seen before it, not after.
void pass_on_output(Door& door);
// Passes on what the door sent since its last wait, brings the sysop's screen up to date and sleeps until a
// key, a byte on the line (when watch_line is yes), room for what the line is behind with, or the timeout,
// never past the next minute tick; then passes on what the line can take of its queue.
enum class WatchLine { yes, no };
void wait_a_moment(Door& door, std::chrono::milliseconds timeout, WatchLine watch_line);

} // namespace pegola::terminal
