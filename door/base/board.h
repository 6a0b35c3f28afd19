// The triangular board of 15 holes and its jump rules; no screen code.
#pragma once

#include <array>
#include <optional>

#include "door/base/random_source.h"

namespace pegola {

constexpr int hole_count = 15;

// A hole holds a peg or is blank (empty); nothing else.
enum class Hole { peg, blank };

struct Jump {
    int from;
    int over;
    int to;
    friend bool operator==(const Jump&, const Jump&) = default;
};

// The hole the arrow goes to from cursor under key '6', '4', '8' or '2'; any other key leaves it where it is.
int arrow_move(int cursor, char key);

// The hole between from and to when they are the two ends of one of the 18 lines; the board is not looked at.
std::optional<int> legal_jump_over(int from, int to);

struct Board {
    std::array<Hole, hole_count + 1> holes{}; // 1..15 used; index 0 unused
    int cursor = 1;
    bool selection_pending = false;
    int selected = 0; // meaningful only while selection_pending
    // Where the arrow was last drawn, so that it can be erased there; 0 before it was first drawn.
    int arrow_hole = 0;

    Board() { refill(); }

    bool is_blank(int hole) const { return holes[static_cast<std::size_t>(hole)] == Hole::blank; }
    void set(int hole, Hole state) { holes[static_cast<std::size_t>(hole)] = state; }

    // Every hole holds a peg.
    void refill() { holes.fill(Hole::peg); }
    // Makes one random hole blank (hole 1 half as likely as each other hole) and returns it.
    int pick_start_hole(RandomSource& random);
    // Moves the cursor by arrow_move; the holes and the selection stay as they are.
    void move_cursor(char key) { cursor = arrow_move(cursor, key); }
    // The first SPACE: selects the cursor hole; false (nothing changed) when it is blank.
    bool try_select();
    // The hole jumped over when from -> to is a legal jump on this board; the selection is not looked at.
    std::optional<int> validate_jump(int from, int to) const;
    // from and over become blank, to holds a peg.
    void carry_out(const Jump& jump);
    // The second SPACE: ends the selection whatever follows and carries out the jump from the selected
    // hole to the cursor hole when it is legal; nullopt when it was refused and nothing changed.
    std::optional<Jump> jump_to_cursor();
    int count_pegs() const;
};

} // namespace pegola
