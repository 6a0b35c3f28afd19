// The league's merge: whatever order reports arrive in, duplicates and replays included, every board
// ends with the same state; and only a hub speaks for other boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "sysop/league_bulletins.h"
#include "sysop/league_state.h"

namespace pegola::sysop {
namespace {

FtnAddress address(std::uint16_t node) { return FtnAddress{1, 1, node, 0}; }

BoardSection section(std::uint16_t node, int month, std::uint64_t serial, std::vector<PlayerRecord> players)
{
    return BoardSection{address(node), "Board " + std::to_string(node), month, serial, std::move(players)};
}

PlayerRecord player(const std::string& name, const std::string& account)
{
    return PlayerRecord{name, "01-15-2027", account};
}

LeagueSettings hub_settings()
{
    LeagueSettings settings;
    settings.league = "Peg League";
    settings.address = address(1);
    settings.board = "Board 1";
    settings.role = LeagueRole::hub;
    settings.members = {address(2), address(3), address(4)};
    return settings;
}

LeagueReport from_member(const BoardSection& own, std::vector<BoardSection> others = {})
{
    LeagueReport report{"Peg League", own.address, own.serial, {own}};
    report.boards.insert(report.boards.end(), others.begin(), others.end());
    return report;
}

std::string state_text(const LeagueState& state) { return league_report_text(whole_state_report(state, 0)); }

TEST(LeagueMerge, EveryOrderOfArrivalGivesTheSameState)
{
    // Board 2's month in three reports, a replay of its first, a duplicate; board 3 last month and
    // this month; board 4 twice with one serial and different rows (which no board sends, but a merge
    // must still settle the same way everywhere).
    const std::vector<LeagueReport> reports{
        from_member(section(2, 202701, 10, {player("Ann", " 100")})),
        from_member(section(2, 202701, 11, {player("Ann", " 500"), player("Bob", " 20")})),
        from_member(section(2, 202701, 12, {player("Ann", " 900")})),
        from_member(section(2, 202701, 10, {player("Ann", " 100")})),
        from_member(section(3, 202612, 99, {player("Cy", " 7000")})),
        from_member(section(3, 202701, 5, {player("Cy", " 30")})),
        from_member(section(4, 202701, 7, {player("Di", " 40")})),
        from_member(section(4, 202701, 7, {player("Di", " 41")})),
    };
    std::vector<std::size_t> order(reports.size());
    std::iota(order.begin(), order.end(), 0);
    std::string first;
    int orders = 0;
    do {
        LeagueState state{"Peg League", address(1), 0, false, {}};
        for (std::size_t n : order) merge_report(state, hub_settings(), reports[n]);
        // Every report again: a second delivery of everything changes nothing.
        for (const LeagueReport& report : reports) EXPECT_EQ(merge_report(state, hub_settings(), report).taken, 0);
        const std::string text = state_text(state);
        if (first.empty()) first = text;
        ASSERT_EQ(text, first) << "after order " << orders;
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 40320);

    LeagueState state{"Peg League", address(1), 0, false, {}};
    for (const LeagueReport& report : reports) merge_report(state, hub_settings(), report);
    EXPECT_EQ(state.boards.at(address(2)).serial, 12u);
    EXPECT_EQ(state.boards.at(address(2)).players.front().account, " 900");
    EXPECT_EQ(state.boards.at(address(3)).month, 202701);
    EXPECT_EQ(state.boards.at(address(3)).players.front().name, "Cy");
    EXPECT_EQ(state.boards.at(address(3)).players.front().account, " 30");
}

TEST(LeagueMerge, AMemberSpeaksForItselfAloneAndAHubForEveryBoardButTheReceiver)
{
    LeagueState at_hub{"Peg League", address(1), 0, false, {}};
    at_hub.boards[address(1)] = section(1, 202701, 3, {player("Own", " 10")});
    // A member's report that carries rows of another member and of the hub itself.
    const LeagueReport pushy =
        from_member(section(2, 202701, 4, {player("Ann", " 1")}),
                    {section(3, 202701, 50, {player("Fake", " 9")}), section(1, 202702, 50, {player("Fake", " 9")})});
    const MergeOutcome outcome = merge_report(at_hub, hub_settings(), pushy);
    EXPECT_EQ(outcome.taken, 1);
    EXPECT_EQ(outcome.passed_over, 2);
    EXPECT_EQ(at_hub.boards.count(address(3)), 0u);
    EXPECT_EQ(at_hub.boards.at(address(1)).players.front().name, "Own");

    // The same boards from the hub, at a member: everything but the member's own section.
    LeagueSettings member;
    member.league = "Peg League";
    member.address = address(2);
    member.role = LeagueRole::member;
    member.hub = address(1);
    LeagueState at_member{"Peg League", address(2), 0, false, {}};
    at_member.boards[address(2)] = section(2, 202701, 4, {player("Ann", " 1")});
    LeagueReport from_hub{"Peg League",
                          address(1),
                          60,
                          {section(1, 202701, 3, {player("Own", " 10")}),
                           section(2, 202702, 99, {player("Fake", " 9")}),
                           section(3, 202701, 8, {player("Cy", " 5")})}};
    EXPECT_EQ(merge_report(at_member, member, from_hub).taken, 2);
    EXPECT_EQ(at_member.boards.at(address(2)).players.front().name, "Ann");
    EXPECT_EQ(at_member.boards.at(address(3)).players.front().name, "Cy");
}

TEST(LeagueTable, ShowsTheNewestMonthOnlyAndOrdersEqualAccountsTheSameEverywhere)
{
    LeagueState state{"Peg League", address(1), 0, false, {}};
    state.boards[address(3)] = section(3, 202701, 1, {player("Cy", " 50"), player("Ed", " 50")});
    state.boards[address(2)] = section(2, 202701, 1, {player("Ann", " 50")});
    state.boards[address(4)] = section(4, 202612, 1, {player("Old", " 9000")});
    const LeagueTable table = league_table(state);
    EXPECT_EQ(table.month, 202701);
    std::vector<std::string> names;
    for (const LeaguePlayer& each : table.players) names.push_back(each.record.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Cy", "Ed"}));
    ASSERT_EQ(table.boards.size(), 3u);
    EXPECT_EQ(table.boards[0].address, address(2));
    EXPECT_EQ(table.boards[1].address, address(3));
    // A board still in last month is last, with nobody this month.
    EXPECT_EQ(table.boards[2].address, address(4));
    EXPECT_EQ(table.boards[2].players, 0);
    EXPECT_FALSE(table.boards[2].best);
}

} // namespace
} // namespace pegola::sysop
