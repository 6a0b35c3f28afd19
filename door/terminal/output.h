// Output and screen control: every screen reaches the caller and the sysop through these routines.
// Each takes out_text (and out_row/out_col for positioned output) from the door state and empties out_text.
#pragma once

#include <string_view>

#include "door/base/door.h"

namespace pegola::terminal {

// The one way bytes reach the caller: hands them to the line, which may gather them until the door next
// waits. While the caller holds output (the line is behind) it waits taking events (the sysop's screen is
// drawn; F10, a hang-up, the minute tick and held_output_limit are taken), unless sends_wait says it only
// queues them. Nothing in local mode.
void send_to_caller(Door& door, std::string_view bytes);
// Hands the line what the door has sent so far, at once, then waits as send_to_caller does while the caller
// holds output.
void pass_on_what_was_sent(Door& door);

// out_text and a line break on both sides; sends first, then checks the carrier.
void print_line(Door& door);
// out_text without a line break, at (out_row, out_col) unless out_row is 0; checks the carrier before sending.
void print_at(Door& door);
// Sets the colour on both sides, then print_at.
void print_in(Door& door, Colour colour);
void print_red(Door& door);
// Sends the clear sequence to the caller (the local screen is cleared by the caller of this routine).
void clear_screen(Door& door);

// ESC as ansi_lead and every colour sequence set, for a caller whose terminal shows ANSI colour.
void set_colour_mode(DoorState& state);
// Bare text to the caller: no sequence at all.
void set_mono_mode(DoorState& state);

// out_row 0, clear_screen with an empty out_text, and the local text area cleared.
void start_new_screen(Door& door);

// Shorthands for the common patterns of the screens.
// text with the colour routine, at the position out_row/out_col already hold
void write_in(Door& door, Colour colour, std::string_view text);
// text with the colour routine at row, col (which stay in out_row/out_col)
void write_at(Door& door, int row, int col, Colour colour, std::string_view text);
// print_line with text
void write_line(Door& door, std::string_view text);
// print_line with empty text
void end_line(Door& door);

} // namespace pegola::terminal
