// The triangular board of 15 holes and its jump rules; no screen code.
#pragma once

#include <array>
#include <optional>

namespace pegola::game {

enum class Hole { peg, blank };


struct Board {
    std::array<Hole, 16> holes{}; // 1..15 used; index 0 unused
    int cursor = 1;
    bool selection_pending = false;
    int selected = 0;

    Board() { refill(); }

    bool is_blank(int hole) const { return holes[static_cast<std::size_t>(hole)] == Hole::blank; }
    void refill() { holes.fill(Hole::peg); }
};

} // namespace pegola::game
