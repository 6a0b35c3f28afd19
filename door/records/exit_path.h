// The common end of every visit, and the two short entries that tidy the screen before it.
#pragma once

#include <cstdint>

#include "door/base/door.h"

namespace pegola::records {

// Sets exit_reason and unwinds to main, which runs the exit path.
[[noreturn]] void take_exit_path(Door& door, ExitReason reason);
// The game is over (exit reason 6): the records are saved and the caller is offered the scores.
[[noreturn]] void leave_from_game(Door& door);
// The caller declined ANSI mode (exit reason 4): "You Quit...".
[[noreturn]] void leave_after_declining_ansi(Door& door);

// The exit path itself, run by main for the exit_reason set: saves what the reason says, shows the
// closing lines, closes the line and ends the program by throwing ProgramEnds.
[[noreturn]] void run_exit_path(Door& door);

} // namespace pegola::records
