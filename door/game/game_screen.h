// The game's one screen: frame, legend, board panel, account and plays fields, and the single holes and
// arrow drawn over it while a play goes on.
#pragma once

#include <optional>

#include "door/base/door.h"

namespace pegola::game {

// WHITE a peg, BLACK an empty hole, RED the selected peg.
enum class HoleStyle { white, black, red };

struct ScreenCell {
    int row;
    int col;
};

// Where a hole's "O" stands; its arrow is one column to the left. nullopt outside 1..15.
std::optional<ScreenCell> hole_cell(int hole);

// Clears the screen and draws all of it, every hole as a peg, then the account and plays fields.
void draw_game_screen(Door& door);
// "O" at the hole in the style's colour; nothing for a hole outside 1..15.
void draw_hole(Door& door, int hole, HoleStyle style);
// ">" left of the hole, remembered as the arrow's place in door.state.board.arrow_hole.
void draw_arrow(Door& door, int hole);
// A blank where the arrow was last drawn.
void erase_arrow(Door& door);
// Erases the arrow, then draws it at the hole.
void move_arrow(Door& door, int hole);
// The account as money text at row 4, column 14, over what stands there.
void write_account_field(Door& door);
// plays_left at row 5, column 14, over eight blanks.
void write_plays_field(Door& door);

} // namespace pegola::game
