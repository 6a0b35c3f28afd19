/*
 * Checks the fifteen-hole triangle board against tables written out by hand: where the arrow keys
 * lead, which jumps are legal, how a peg is selected and moved, and how random draws become a
 * start hole. A whole game is then played through the same calls. Draws come from a scripted
 * generator where a case needs exact values, and from a seeded one where counts over thousands of
 * plays matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "door/base/board.h"
#include "tests/support/fake_host.h"
#include "tests/support/solution_from_hole_one.h"

namespace pegola {
namespace {

using testing::FixedRandom;

// A board with pegs everywhere except the holes named.
Board board_without(std::initializer_list<int> blanks)
{
    Board board;
    for (int hole : blanks) board.set(hole, Hole::blank);
    return board;
}

TEST(ArrowMove, FollowsTheTableForEveryHoleAndKey)
{
    struct Row {
        int hole, key6, key4, key8, key2;
    };
    // Keys 6 and 4 step through the numbers and wrap between 15 and 1. Up and down follow no
    // single slant: key 2 takes 5 to its lower left, 8, but 9 to its lower right, 14.
    const Row table[] = {
        {1, 2, 15, 11, 2},  {2, 3, 1, 1, 4},    {3, 4, 2, 1, 6},    {4, 5, 3, 2, 7},     {5, 6, 4, 3, 8},
        {6, 7, 5, 3, 10},   {7, 8, 6, 4, 11},   {8, 9, 7, 5, 12},   {9, 10, 8, 6, 14},   {10, 11, 9, 6, 15},
        {11, 12, 10, 7, 1}, {12, 13, 11, 8, 1}, {13, 14, 12, 9, 1}, {14, 15, 13, 10, 1}, {15, 1, 14, 10, 1},
    };
    for (const Row& row : table) {
        EXPECT_EQ(arrow_move(row.hole, '6'), row.key6) << "hole " << row.hole;
        EXPECT_EQ(arrow_move(row.hole, '4'), row.key4) << "hole " << row.hole;
        EXPECT_EQ(arrow_move(row.hole, '8'), row.key8) << "hole " << row.hole;
        EXPECT_EQ(arrow_move(row.hole, '2'), row.key2) << "hole " << row.hole;
    }
}

TEST(ArrowMove, LeavesTheHolesAndASelectionAlone)
{
    Board board = board_without({3});
    board.cursor = 4;
    ASSERT_TRUE(board.try_select());
    const auto holes = board.holes;
    // From 4 the keys lead to 2, 3, 6, 5 and 8, so the path also crosses the blank hole 3.
    for (char key : {'8', '6', '2', '4', '2'}) board.move_cursor(key);
    EXPECT_EQ(board.cursor, 8);
    EXPECT_EQ(board.holes, holes);
    EXPECT_TRUE(board.selection_pending);
    EXPECT_EQ(board.selected, 4);
}

// The 18 straight lines of three holes, either end usable as the hole jumped from.
constexpr std::array<std::array<int, 3>, 18> lines = {{
    {1, 2, 4},
    {1, 3, 6},
    {2, 4, 7},
    {2, 5, 9},
    {3, 5, 8},
    {3, 6, 10},
    {4, 5, 6},
    {4, 7, 11},
    {4, 8, 13},
    {5, 8, 12},
    {5, 9, 14},
    {6, 9, 13},
    {6, 10, 15},
    {7, 8, 9},
    {8, 9, 10},
    {11, 12, 13},
    {12, 13, 14},
    {13, 14, 15},
}};

std::map<std::pair<int, int>, int> jumps_from_lines()
{
    std::map<std::pair<int, int>, int> over;
    for (const auto& line : lines) {
        over[{line[0], line[2]}] = line[1];
        over[{line[2], line[0]}] = line[1];
    }
    return over;
}

TEST(LegalJumps, AreExactlyTheTwoDirectionsOfTheEighteenLines)
{
    const auto expected = jumps_from_lines();
    // Two lines with the same ends would overwrite each other in the map; 18 lines in 2 directions
    // must leave 36 entries.
    ASSERT_EQ(expected.size(), 36u);
    int legal = 0;
    // 0 and 16 lie just outside the board and must give no jump, like a pair that is on no line.
    for (int from = 0; from <= 16; ++from) {
        for (int to = 0; to <= 16; ++to) {
            auto it = expected.find({from, to});
            std::optional<int> over = legal_jump_over(from, to);
            if (it == expected.end()) {
                EXPECT_FALSE(over.has_value()) << from << " -> " << to;
                continue;
            }
            ++legal;
            EXPECT_EQ(over, it->second) << from << " -> " << to;
            // On a board where the jump can be made, the board agrees with the table.
            Board board = board_without({to});
            EXPECT_EQ(board.validate_jump(from, to), it->second) << from << " -> " << to;
        }
    }
    EXPECT_EQ(legal, 36);
}

TEST(LegalJumps, NeedAPegToJumpOverAndAnEmptyTarget)
{
    struct Case {
        const char* what;
        std::initializer_list<int> blanks;
        int from, to;
        std::optional<int> over;
    };
    const Case cases[] = {
        {"fresh board, start hole 1: from 4", {1}, 4, 1, 2},
        {"fresh board, start hole 1: from 6", {1}, 6, 1, 3},
        {"target holds a peg", {}, 4, 1, std::nullopt},
        {"jumped-over hole is empty", {1, 2}, 4, 1, std::nullopt},
        {"hole 5 has no sideways jump, to 4", {4}, 5, 4, std::nullopt},
        {"hole 5 has no sideways jump, to 6", {6}, 5, 6, std::nullopt},
        {"hole 5 sideways, even over an empty 4", {4, 6}, 5, 6, std::nullopt},
        {"two rows apart but not in line", {12}, 1, 12, std::nullopt},
        {"onto itself", {7}, 7, 7, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(board_without(c.blanks).validate_jump(c.from, c.to), c.over) << c.what;

    // From a start hole of 1, only 4 -> 1 and 6 -> 1 can be made.
    Board start = board_without({1});
    std::set<std::pair<int, int>> possible;
    for (int from = 1; from <= hole_count; ++from)
        for (int to = 1; to <= hole_count; ++to)
            if (start.validate_jump(from, to)) possible.insert({from, to});
    EXPECT_EQ(possible, (std::set<std::pair<int, int>>{{4, 1}, {6, 1}}));
}

TEST(Selection, AnEmptyHoleIsRefusedAndEverySecondSpaceEndsTheSelection)
{
    Board board = board_without({5});
    board.cursor = 5;
    EXPECT_FALSE(board.try_select());
    EXPECT_FALSE(board.selection_pending);

    // The selected peg itself as target: refused, the selection dropped, the cursor left there.
    board.cursor = 12;
    ASSERT_TRUE(board.try_select());
    EXPECT_EQ(board.jump_to_cursor(), std::nullopt);
    EXPECT_FALSE(board.selection_pending);
    EXPECT_EQ(board.cursor, 12);
    EXPECT_EQ(board.count_pegs(), 14);

    ASSERT_TRUE(board.try_select());
    board.cursor = 5;
    EXPECT_EQ(board.jump_to_cursor(), (Jump{12, 8, 5}));
    EXPECT_FALSE(board.selection_pending);
    EXPECT_TRUE(board.is_blank(12));
    EXPECT_TRUE(board.is_blank(8));
    EXPECT_FALSE(board.is_blank(5));
    EXPECT_EQ(board.count_pegs(), 13);
}

TEST(StartHole, RoundsToTheNearestHoleWithTiesToEvenAndRedrawsSixteen)
{
    struct Case {
        std::vector<double> draws;
        int hole;
        int draws_used;
    };
    // The expected hole is 1 + 15 * draw, rounded: 0.2 gives 4 and 0.4 gives 7. Draws of 0.99 and
    // 0.9999 land at 15.85 and 15.9985, both 16, so the last case needs its third draw.
    const Case cases[] = {
        {{0.0}, 1, 1},
        {{0.03}, 1, 1},      // 1.45
        {{0.5}, 8, 1},       // 8.5: the even neighbour, not 9
        {{0.1}, 2, 1},       // 2.5
        {{0.9}, 14, 1},      // 14.5
        {{0.966}, 15, 1},    // 15.49
        {{0.97, 0.2}, 4, 2}, // 15.55 gives 16, drawn again
        {{0.9999, 0.99, 0.4}, 7, 3},
    };
    for (const Case& c : cases) {
        // The case's draws, then a draw that would show if one too many were taken.
        std::vector<double> draws = c.draws;
        draws.push_back(0.6);
        FixedRandom random(draws);
        Board board;
        EXPECT_EQ(board.pick_start_hole(random), c.hole) << c.draws.front();
        // Fails for too few draws as well: one of the case's own would come next, and none of them
        // is 0.6.
        EXPECT_EQ(random.next_unit(), 0.6) << "draws used for " << c.draws.front();
        EXPECT_TRUE(board.is_blank(c.hole));
        EXPECT_EQ(board.count_pegs(), 14);
    }
}

TEST(StartHole, AGeneratorThatOnlyGivesSixteenCannotHangThePlay)
{
    // 0.99 lands at 15.85 and rounds to 16, so the pick has to stop redrawing and settle on 15.
    FixedRandom random({0.99});
    Board board;
    EXPECT_EQ(board.pick_start_hole(random), 15);
}

// Counts the draws, so that the redraws of 16 show.
class CountingRandom final : public RandomSource {
public:
    explicit CountingRandom(std::uint32_t seed) : seeded_(seed) {}
    double next_unit() override
    {
        ++draws;
        return seeded_.next_unit();
    }
    long draws = 0;

private:
    SeededRandom seeded_;
};

TEST(StartHole, TheDoorsRandomNumbersAreTheMersenneTwistersOfTheSameSeed)
{
    // A change of engine would give every second of the day another start hole than the door always gave.
    for (std::uint32_t seed : {0u, 1u, 5489u, 86399u, 4294967295u}) {
        SeededRandom door(seed);
        std::mt19937 reference(seed);
        // The standard fixes the engine's output but leaves the step to a double to the library,
        // so the reference uses the library's own distribution. Equality is exact, and 2000 draws
        // run past the engine's 624-word state, which checks its renewal too.
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int draw = 0; draw < 2000; ++draw) ASSERT_EQ(door.next_unit(), unit(reference)) << seed << ", " << draw;
    }
}

// On the scale from 1 to 16, hole 1 owns 1 to 1.5, half the width of each hole from 2 to 15, and
// 15.5 to 16 is redrawn. Of 30 half-widths 29 count, so 29000 plays give hole 1 about 1000. The
// tolerances for the holes are nearly four standard deviations, which are about 31 and 43.
TEST(StartHole, HoleOneComesUpHalfAsOftenAsEachOtherHole)
{
    CountingRandom random(20261223);
    constexpr int plays = 29000; // expected: hole 1 1000 times, every other hole 2000 times
    std::array<int, hole_count + 1> times{};
    Board board;
    for (int play = 0; play < plays; ++play) {
        board.refill();
        int hole = board.pick_start_hole(random);
        ASSERT_GE(hole, 1);
        ASSERT_LE(hole, hole_count);
        ++times[static_cast<std::size_t>(hole)];
    }
    EXPECT_NEAR(times[1], 1000, 120);
    for (int hole = 2; hole <= hole_count; ++hole)
        EXPECT_NEAR(times[static_cast<std::size_t>(hole)], 2000, 170) << hole;
    // One draw in 30 gives 16 and is drawn again: about 30 draws for 29 plays.
    EXPECT_NEAR(static_cast<double>(random.draws - plays), plays / 29.0, 150);
}

TEST(Solution, ThirteenJumpsFromStartHoleOneLeaveOnePegAndNoMoreJumps)
{
    FixedRandom random({0.0});
    Board board;
    ASSERT_EQ(board.pick_start_hole(random), 1);
    int pegs = 14;
    // Each jump builds on the ones before, so a failed selection or jump ends the test at once.
    // Thirteen jumps take one peg each, from 14 down to 1.
    for (const Jump& jump : testing::solution_from_hole_one) {
        board.cursor = jump.from;
        ASSERT_TRUE(board.try_select()) << jump.from;
        board.cursor = jump.to;
        ASSERT_EQ(board.jump_to_cursor(), jump);
        EXPECT_EQ(board.count_pegs(), --pegs);
    }
    EXPECT_EQ(board.count_pegs(), 1);
    EXPECT_FALSE(board.is_blank(13));
    // The one peg left has no neighbour to jump over.
    for (int to = 1; to <= hole_count; ++to) EXPECT_FALSE(board.validate_jump(13, to)) << "13 -> " << to;
}

} // namespace
} // namespace pegola
