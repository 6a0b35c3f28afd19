/*
 * Turns a picture of the board into key presses. The holes read off the screen go to a depth-first
 * search, whose list of jumps is then played one at a time, with a wait for the door's drawing
 * after each key. The arrow's hole is kept in the caller's cursor variable across calls, so it
 * must match the screen when play begins.
 */
#include "tests/e2e/peg_caller.h"

#include <functional>

namespace pegola::e2e {

namespace {

// The straight lines of three holes on the triangle; either end may jump over the middle.
constexpr int lines[18][3] = {{1, 2, 4},   {1, 3, 6},  {2, 4, 7},  {2, 5, 9},    {3, 5, 8},    {3, 6, 10},
                              {4, 5, 6},   {4, 7, 11}, {4, 8, 13}, {5, 8, 12},   {5, 9, 14},   {6, 9, 13},
                              {6, 10, 15}, {7, 8, 9},  {8, 9, 10}, {11, 12, 13}, {12, 13, 14}, {13, 14, 15}};

int count(const Holes& holes)
{
    int pegs = 0;
    for (int hole = 1; hole <= 15; ++hole) pegs += holes[hole] ? 1 : 0;
    return pegs;
}

// Tries each jump, goes deeper and undoes it when that leads nowhere. A jump removes one peg, so
// the depth is bounded. On success path holds the jumps in order and holes the final board; on
// failure both are as they were.
bool search(Holes& holes, int pegs_left, std::vector<Jump>& path)
{
    if (count(holes) == pegs_left) return true;
    for (const auto& line : lines) {
        for (int direction = 0; direction < 2; ++direction) {
            int from = direction == 0 ? line[0] : line[2];
            int to = direction == 0 ? line[2] : line[0];
            int over = line[1];
            if (!holes[from] || !holes[over] || holes[to]) continue;
            holes[from] = holes[over] = false;
            holes[to] = true;
            path.push_back({from, over, to});
            if (search(holes, pegs_left, path)) return true;
            path.pop_back();
            holes[from] = holes[over] = true;
            holes[to] = false;
        }
    }
    return false;
}

// Steps forwards only and wraps from 15 to 1, so going from 5 to 3 takes 13 keys. The target must
// be 1 to 15, or the loop would not end.
bool move_arrow(DoorSession& door, int& cursor, int target)
{
    while (cursor != target) {
        door.caller_types("6");
        cursor = cursor == 15 ? 1 : cursor + 1;
        auto [row, col] = hole_cell(cursor);
        if (!door.line_carries("\x1b[" + std::to_string(row) + ";" + std::to_string(col - 1) + "H>", 5s)) return false;
        // Each answer is followed by the door parking its cursor; wait for that before the next key.
        if (!door.line_carries("\x1b[22;2H", 5s)) return false;
    }
    return true;
}

} // namespace

std::pair<int, int> hole_cell(int hole)
{
    int row = 1;
    int first = 1;
    while (hole >= first + row) {
        first += row;
        ++row;
    }
    // For hole 5 the loop stops at row 3 with first 4, so index is 1 and the cell is row 11,
    // column 51.
    int index = hole - first;
    return {5 + 2 * row, 51 + 8 * index - 4 * (row - 1)};
}

Holes holes_on_screen(const testing::CallerScreen& screen)
{
    Holes holes{};
    for (int hole = 1; hole <= 15; ++hole) {
        auto [row, col] = hole_cell(hole);
        holes[hole] = screen.text(row, col, 1) == "O" && screen.colour(row, col) == terminal::Attribute::of(15, 1);
    }
    return holes;
}

std::optional<std::vector<Jump>> plan_jumps(Holes holes, int pegs_left)
{
    std::vector<Jump> path;
    if (search(holes, pegs_left, path)) return path;
    return std::nullopt;
}

// After SPACE on the peg the same arrow aims at the landing hole, so cursor ends on jump.to and
// the next jump starts from there.
bool play_jumps(DoorSession& door, const std::vector<Jump>& jumps, int& cursor)
{
    for (const Jump& jump : jumps) {
        if (!move_arrow(door, cursor, jump.from)) return false;
        door.caller_types(" ");
        if (!door.caller_sees("JUMP THE PEG TO WHAT POSITION?", 5s)) return false;
        if (!move_arrow(door, cursor, jump.to)) return false;
        door.caller_types(" ");
        auto [row, col] = hole_cell(jump.to);
        // The peg drawn in bright white on blue at the landing hole proves that the door accepted
        // the jump.
        if (!door.line_carries("\x1b[1;37;44m\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "HO", 5s))
            return false;
        if (!door.line_carries("\x1b[22;2H", 5s)) return false;
    }
    return true;
}

} // namespace pegola::e2e
