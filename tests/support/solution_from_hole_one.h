// A known way through the puzzle, shared by the board and game tests.
#pragma once

#include "door/base/board.h"

namespace pegola::testing {

// Thirteen jumps from start hole 1 that leave the one peg in hole 13.
inline constexpr Jump solution_from_hole_one[] = {
    {4, 2, 1}, {9, 5, 2}, {11, 7, 4},   {2, 4, 7},  {12, 8, 5},   {3, 5, 8},    {10, 6, 3},
    {1, 3, 6}, {7, 8, 9}, {14, 13, 12}, {6, 9, 13}, {12, 13, 14}, {15, 14, 13},
};

} // namespace pegola::testing
