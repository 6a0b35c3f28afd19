// A game: plays at the peg board until the plays run out or the caller quits; never returns.
#pragma once

#include "door/base/door.h"

namespace pegola::game {

// Entered from the main menu; ends the visit through the exit path (exit reason 6).
[[noreturn]] void play_game(Door& door);

} // namespace pegola::game
