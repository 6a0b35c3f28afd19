/*
 * Puts players straight into the table in memory, types the caller's ENTER for each expected pause
 * and runs the scores screen. What was sent is then judged in one of two ways: latest_screen
 * replays it onto a terminal to check columns and colours, while transcript keeps the lines in
 * order to check where the pauses fall. No player file is read, so the order of the entries is
 * exactly what the test put in.
 */
#include <gtest/gtest.h>

#include "door/records/player_file.h"
#include "door/records/scores_screen.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

using terminal::Attribute;

constexpr const char* pause_prompt = "                         Press [ENTER] to continue...";

class ScoresScreen : public RecordsTest {
protected:
    // Starts from a fresh table, so nothing remains of an earlier case. Entry 1 is the header, and
    // the count is raised before each store, which puts the first player at entry 2.
    void players_in_memory(const std::vector<PlayerRecord>& players)
    {
        state.table = PlayerTable{};
        state.table.header() = {"CHAMP", "12-01-2026", " 1"};
        state.table.record_count = 1;
        for (const auto& p : players) state.table.entry(++state.table.record_count) = p;
    }

    // Accounts fall from 999, so the players are already in ranking order and Pn takes place n. A
    // count of 0 leaves the header alone.
    void players_in_memory(int count)
    {
        std::vector<PlayerRecord> players;
        for (int i = 1; i <= count; ++i)
            players.push_back({"P" + std::to_string(i), "12-01-2026", " " + std::to_string(1000 - i)});
        players_in_memory(players);
    }

    // The keys are queued before the screen runs, because it waits for them inside show_scores. A
    // key left over means that it paused less often than the test expects.
    void show(int pauses)
    {
        for (int i = 0; i < pauses; ++i) host.caller_types("\r");
        records::show_scores(host.door);
        EXPECT_TRUE(host.script_done()) << "fewer pauses than expected";
    }
};

TEST_F(ScoresScreen, RowsKeepTheirColumnsInRankingOrder)
{
    // Deliberately out of order, with a name of 30 characters for a column of 25, and a record
    // without a name whose account of 5 should still rank it between 50 and 0.
    players_in_memory({{"BOB", "12-22-2026", " 1000"},
                       {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "12-21-2026", " 50"},
                       {"ALICE", "12-20-2026", " 12000"},
                       {"ZERO", "12-19-2026", " 0"},
                       {"", "12-18-2026", " 5"}});
    show(1);
    CallerScreen screen = latest_screen(host);
    EXPECT_EQ(screen.text(2, 1, 42), "                             PEGOLA SCORES");
    EXPECT_EQ(screen.text(3, 1, 23), std::string(23, ' '));
    // One column more than the 25 bytes of the rule is compared, so a rule that is too long fails
    // as well; the heading below is checked in the same way.
    EXPECT_EQ(screen.text(3, 24, 26), std::string(25, '\xDF') + " ");
    const std::string heading = "        Name                          Score          Last Played";
    EXPECT_EQ(screen.text(4, 1, static_cast<int>(heading.size()) + 1), heading + " ");
    EXPECT_EQ(screen.colour(3, 24), Attribute::of(9, 0));
    EXPECT_EQ(screen.colour(4, 9), Attribute::of(9, 0));

    // The record without a name keeps its place and date, but both its name and its money are
    // blank.
    const struct {
        int row;
        const char* place;
        std::string name;  // columns 5 to 29
        std::string money; // columns 30 to 45
        const char* date;  // from column 54
    } rows[] = {
        {5, " 1. ", "ALICE", "$12,000", "12-20-2026"},
        {6, " 2. ", "BOB", "$1,000", "12-22-2026"},
        {7, " 3. ", "ABCDEFGHIJKLMNOPQRSTUVWXY", "$50", "12-21-2026"},
        {8, " 4. ", "", "", "12-18-2026"},
        {9, " 5. ", "ZERO", "$0", "12-19-2026"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("row " + std::to_string(r.row));
        EXPECT_EQ(screen.text(r.row, 1, 4), r.place);
        EXPECT_EQ(screen.text(r.row, 5, 25), r.name + std::string(25 - r.name.size(), ' '));
        // Money is set to the right: $50 comes after 13 spaces and ends in column 45.
        EXPECT_EQ(screen.text(r.row, 30, 16), std::string(16 - r.money.size(), ' ') + r.money);
        EXPECT_EQ(screen.text(r.row, 46, 8), std::string(8, ' '));
        EXPECT_EQ(screen.text(r.row, 54, 11), std::string(r.date) + " ");
        EXPECT_EQ(screen.colour(r.row, 1), Attribute::of(15, 0));
        EXPECT_EQ(screen.colour(r.row, 5), Attribute::of(11, 0));
        EXPECT_EQ(screen.colour(r.row, 45), Attribute::of(15, 0));
        EXPECT_EQ(screen.colour(r.row, 54), Attribute::of(14, 0));
    }
    EXPECT_EQ(screen.row(10), std::string(80, ' '));
    EXPECT_EQ(screen.text(11, 1, 53), pause_prompt);
    // ALICE was put in as the third player, at entry 4; finding that name at entry 2 shows that
    // the sort is done on state.table and not on a copy.
    EXPECT_EQ(state.table.entry(2).name, "ALICE") << "the table itself is left sorted";
}

TEST_F(ScoresScreen, PlaceNumbersStayInFourColumns)
{
    // The first place is on screen row 5, so places 9 and 10 are on rows 13 and 14. The number is
    // padded to two digits, which keeps both names starting in column 5.
    players_in_memory(10);
    show(1);
    CallerScreen screen = latest_screen(host);
    EXPECT_EQ(screen.text(13, 1, 6), " 9. P9");
    EXPECT_EQ(screen.text(14, 1, 7), "10. P10");
}

TEST_F(ScoresScreen, ThereIsAPauseAfterEveryTwentyOneRowsAndAtTheEnd)
{
    // The pause at the end comes even when the last row has just caused one: 21 players give two
    // pauses after row 21, and 42 give one after row 21 and two after row 42.
    const struct {
        int players;
        std::vector<int> rows_before_pauses; // the last row shown before each pause (0: none)
    } cases[] = {{0, {0}},       {1, {1}},           {20, {20}},        {21, {21, 21}},
                 {22, {21, 22}}, {42, {21, 42, 42}}, {50, {21, 42, 50}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.players) + " players");
        // transcript reads everything sent so far, so the output of the previous case has to go
        // first.
        host.line.sent.clear();
        players_in_memory(c.players);
        show(static_cast<int>(c.rows_before_pauses.size()));
        auto lines = transcript(host.line.sent);
        std::vector<int> before;
        int last_row = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // A score row is known by the point and space after its two-column number; stoi skips
            // the leading space, so " 9" gives 9. The size is checked first because substr throws
            // when it starts past the end.
            if (lines[i].size() > 4 && lines[i].substr(2, 2) == ". ") last_row = std::stoi(lines[i].substr(0, 2));
            if (lines[i] != pause_prompt) continue;
            EXPECT_EQ(lines[i - 1], "") << "a blank line before each pause";
            before.push_back(last_row);
        }
        EXPECT_EQ(before, c.rows_before_pauses);
        EXPECT_EQ(lines.back(), "") << "each pause is answered and ends its line";
    }
}

} // namespace
} // namespace pegola::testing
