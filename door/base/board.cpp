#include "door/base/board.h"

#include "door/base/number_text.h"

namespace pegola {

namespace {

struct UpDown {
    int up;   // key 8
    int down; // key 2
};

// Keys 8 and 2 pick a different neighbour at each end of a row, so they are a table rather than a
// formula; rows 1 and 5 wrap around to each other.
constexpr std::array<UpDown, hole_count + 1> up_down = {{
    {0, 0},
    {11, 2},
    {1, 4},
    {1, 6},
    {2, 7},
    {3, 8},
    {3, 10},
    {4, 11},
    {5, 12},
    {6, 14},
    {6, 15},
    {7, 1},
    {8, 1},
    {9, 1},
    {10, 1},
    {10, 1},
}};

// clang-format off
// The 36 legal jumps, by the hole jumped from, in the order they are tested.
constexpr Jump legal_jumps[] = {
    {1, 2, 4},    {1, 3, 6},
    {2, 4, 7},    {2, 5, 9},
    {3, 5, 8},    {3, 6, 10},
    {4, 5, 6},    {4, 8, 13},   {4, 7, 11},   {4, 2, 1},
    {5, 8, 12},   {5, 9, 14},
    {6, 3, 1},    {6, 10, 15},  {6, 5, 4},    {6, 9, 13},
    {7, 4, 2},    {7, 8, 9},
    {8, 5, 3},    {8, 9, 10},
    {9, 5, 2},    {9, 8, 7},
    {10, 6, 3},   {10, 9, 8},
    {11, 7, 4},   {11, 12, 13},
    {12, 8, 5},   {12, 13, 14},
    {13, 8, 4},   {13, 9, 6},   {13, 12, 11}, {13, 14, 15},
    {14, 9, 5},   {14, 13, 12},
    {15, 10, 6},  {15, 14, 13},
};
// clang-format on

// A working generator gives 16 once in 30 draws, so only a broken one redraws this often; rather than
// hang the door it then gets hole 15, the one nearest to 16.
constexpr int most_draws = 100;

bool on_board(int hole) { return hole >= 1 && hole <= hole_count; }

} // namespace

int arrow_move(int cursor, char key)
{
    if (!on_board(cursor)) return cursor;
    const UpDown& moves = up_down[static_cast<std::size_t>(cursor)];
    switch (key) {
    case '6': return cursor == hole_count ? 1 : cursor + 1;
    case '4': return cursor == 1 ? hole_count : cursor - 1;
    case '8': return moves.up;
    case '2': return moves.down;
    default: return cursor;
    }
}

std::optional<int> legal_jump_over(int from, int to)
{
    for (const Jump& jump : legal_jumps)
        if (jump.from == from && jump.to == to) return jump.over;
    return std::nullopt;
}

int Board::pick_start_hole(RandomSource& random)
{
    int hole = hole_count;
    for (int draw = 0; draw < most_draws; ++draw) {
        // nearest_whole rounds a half to the even neighbour, which gives hole 1 half the weight of the others.
        double nearest = nearest_whole(random.next_unit() * hole_count + 1);
        if (nearest >= 1 && nearest <= hole_count) {
            hole = static_cast<int>(nearest);
            break;
        }
    }
    set(hole, Hole::blank);
    return hole;
}

bool Board::try_select()
{
    if (is_blank(cursor)) return false;
    selected = cursor;
    selection_pending = true;
    return true;
}

std::optional<int> Board::validate_jump(int from, int to) const
{
    std::optional<int> over = legal_jump_over(from, to);
    if (!over || is_blank(*over) || !is_blank(to)) return std::nullopt;
    return over;
}

void Board::carry_out(const Jump& jump)
{
    set(jump.from, Hole::blank);
    set(jump.over, Hole::blank);
    set(jump.to, Hole::peg);
}

std::optional<Jump> Board::jump_to_cursor()
{
    selection_pending = false;
    std::optional<int> over = validate_jump(selected, cursor);
    if (!over) return std::nullopt;
    Jump jump{selected, *over, cursor};
    carry_out(jump);
    return jump;
}

int Board::count_pegs() const
{
    int pegs = 0;
    for (int hole = 1; hole <= hole_count; ++hole)
        if (!is_blank(hole)) ++pegs;
    return pegs;
}

} // namespace pegola
