// A caller who plays the peg board by looking at it: reads the holes off the screen, finds jumps that
// leave a chosen number of pegs, and steers the arrow there with the number keys.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "tests/e2e/door_session.h"

namespace pegola::e2e {

struct Jump {
    int from;
    int over;
    int to;
};

using Holes = std::array<bool, 16>; // true: a peg; index 1..15

// The screen cell of a hole's "O", from the board's geometry: row 5 + 2r, holes 8 columns apart around 51.
std::pair<int, int> hole_cell(int hole);
// Reads which holes hold a peg (bright white on blue) off the caller's screen.
Holes holes_on_screen(const testing::CallerScreen& screen);
// Jumps that leave exactly pegs_left pegs, found by search; nothing when there are none.
std::optional<std::vector<Jump>> plan_jumps(Holes holes, int pegs_left);

// Plays the jumps on the door: moves the arrow with "6", selects with SPACE, aims, jumps. Returns false
// when the door does not answer as a caller would expect.
bool play_jumps(DoorSession& door, const std::vector<Jump>& jumps, int& cursor);

} // namespace pegola::e2e
