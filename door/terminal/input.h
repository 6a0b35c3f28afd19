// Input, time-outs and carrier watch: every answer is one key, read by read_input.
#pragma once

#include "door/base/door.h"

namespace pegola::terminal {

// Whether keys typed before read_input began still count. Serial lines discard them whatever is asked.
enum class TypeAhead { discarded, kept };

// Whether the caller's cursor keys answer as the digits on the same keys of a PC's keypad (Up 8, Down 2,
// Right 6, Left 4), as the game takes them; elsewhere they are no answer.
enum class CursorKeys { ignored, as_digits };

// Leaves the answer in input_text, upper-cased; empty for ENTER. Ends the visit after three minute ticks
// without a key (exit reason 7) or when the carrier drops. A pause or a question discards earlier keys; only the
// game's own key waits keep them, so that keys typed quickly on a network line all count.
void read_input(Door& door, TypeAhead type_ahead = TypeAhead::discarded, CursorKeys cursor_keys = CursorKeys::ignored);
// Returns only while the carrier is present, or in local mode; otherwise ends the visit (exit reason 8).
void check_carrier(Door& door);
// The carrier ending: shown on the local console only; the records are saved by the exit path.
[[noreturn]] void end_for_lost_carrier(Door& door);
// "Press [ENTER] to continue..." at the current position, then a key.
void press_enter(Door& door);
// The same where no minute tick can come to count the caller's silence (inside a tick): after the inactivity
// limit without a key, the door goes on as if ENTER had been pressed.
void press_enter_or_time_out(Door& door);
// The same prompt at the bottom of the title screen.
void press_enter_bottom(Door& door);
// About four seconds, by the five-character clock rule; at most 3000 passes.
void timed_pause(Door& door);

} // namespace pegola::terminal
