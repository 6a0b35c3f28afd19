// League reports as they arrive from other boards: a good one reads back as it was written, and every
// kind of malformed one is refused with a line that says where.
#include <gtest/gtest.h>

#include "sysop/league_report.h"

namespace pegola::sysop {
namespace {

// A report as a member of the league writes one, by hand from its documented layout.
const std::string good = "PEGOLA LEAGUE REPORT 1\r\n"
                         "league\tPeg League\r\n"
                         "from\t1:1/2\r\n"
                         "serial\t1767350000\r\n"
                         "boards\t1\r\n"
                         "board\t1:1/2\t2027-01\t1767350000\t3\tNorth Board\r\n"
                         "player\t1\t9000\t01-02-2027\tCy Dee\r\n"
                         "player\t2\t1500\t01-01-2027\tRen\x82 Lee\r\n"
                         "player\t3\t-20\t12-31-2026\t Spaced \r\n"
                         "end\r\n";

std::string with(const std::string& from, const std::string& to)
{
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(LeagueReport, AGoodReportReadsAsWrittenAndWritesBackTheSameBytes)
{
    auto parsed = parse_league_report(good);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const LeagueReport& report = *parsed;
    EXPECT_EQ(report.league, "Peg League");
    // An address is zone, net, node and point; 1:1/2 writes no point and reads as point 0.
    EXPECT_EQ(report.from, (FtnAddress{1, 1, 2, 0}));
    ASSERT_EQ(report.boards.size(), 1u);
    const BoardSection& board = report.boards[0];
    // Year times 100 plus month: 2027-01 becomes 2027 * 100 + 1.
    EXPECT_EQ(board.month, 202701);
    EXPECT_EQ(board.serial, 1767350000u);
    ASSERT_EQ(board.players.size(), 3u);
    EXPECT_EQ(board.players[1].name, "Ren\x82 Lee");
    EXPECT_EQ(board.players[0].account, " 9000"); // the door's form, a blank before it
    // The minus sign stands where a positive account has its blank.
    EXPECT_EQ(board.players[2].account, "-20");
    EXPECT_EQ(board.players[2].name, " Spaced ");
    // The account was changed on reading, so writing must change it back: ' 9000' has to come out
    // as 9000 again or the bytes differ.
    EXPECT_EQ(league_report_text(report), good);
}

struct Malformed {
    const char* label;
    std::string bytes;
    const char* problem;
};

TEST(LeagueReport, MalformedReportsAreRefusedSayingWhere)
{
    const std::vector<Malformed> cases{
        {"empty", "", "does not begin with 'PEGOLA LEAGUE REPORT 1'"},
        {"cut in a row", good.substr(0, good.find("player\t2") + 10), "line 8: ends before its 'player' line"},
        {"no end line", good.substr(0, good.size() - 5), "line 10: ends before its 'end' line"},
        {"bytes after the end", good + "x", "line 10: bytes after the end line"},
        {"LF line ends", with("league\tPeg League\r\n", "league\tPeg League\n"), "line 2:"},
        {"larger than the limit", good + std::string(league_report_limit, ' '), "larger than 2097152 bytes"},
        {"an escape in a name", with("Cy Dee", "Cy\x1b[2J"), "line 7: the name is 1 to 64 printable"},
        {"DEL in a name", with("Cy Dee", "Cy\x7f"), "line 7: the name is"},
        {"a name of 65", with("Cy Dee", std::string(65, 'n')), "line 7: the name is"},
        {"a blank name", with("Cy Dee", "   "), "line 7: the name is"},
        {"a tab in a board name", with("North Board", "North\tBoard"), "line 6: 'board' has 6 fields, not 5"},
        {"more rows than said", with("\t3\tNorth", "\t2\tNorth"), "line 9: 'player' where 'end' belongs"},
        {"fewer rows than said", with("\t3\tNorth", "\t4\tNorth"), "line 10: 'end' where 'player' belongs"},
        {"51 rows", with("\t3\tNorth", "\t51\tNorth"), "line 6: the row count is 0 to 50"},
        {"ranks out of place", with("player\t2\t", "player\t3\t"), "line 8: rank 2 belongs here"},
        {"rows out of order", with("player\t1\t9000", "player\t1\t900"), "line 8: the rows are not in ranking order"},
        {"13 digits", with("\t9000\t", "\t1000000000000\t"), "line 7: the account is whole dollars"},
        {"a leading zero", with("\t9000\t", "\t09000\t"), "line 7: the account"},
        {"a blank account", with("\t9000\t", "\t 9000\t"), "line 7: the account"},
        {"a date that is not one", with("01-02-2027", "13-02-2027"), "line 7: the last played date"},
        {"a month that is not one", with("2027-01", "2027-13"), "line 6: the month is YYYY-MM"},
        {"serial zero", with("\t1767350000\t3", "\t0\t3"), "line 6: the serial is a number from 1"},
        {"an address with a domain", with("from\t1:1/2\r\n", "from\t1:1/2@fidonet\r\n"), "line 3: the sender's"},
        {"a board twice",
         with("boards\t1", "boards\t2").insert(good.size() - 5, "board\t1:1/2\t2027-01\t1\t0\tAgain\r\n"),
         "line 10: board 1:1/2 again"},
        {"257 boards", with("boards\t1", "boards\t257"), "line 5: the board count is 0 to 256"},
    };
    for (const Malformed& each : cases) {
        auto parsed = parse_league_report(each.bytes);
        ASSERT_FALSE(parsed.has_value()) << each.label;
        EXPECT_NE(parsed.error().find(each.problem), std::string::npos) << each.label << ": " << parsed.error();
    }
}

TEST(LeagueReport, ABoardTakesReportsOfItsLeagueFromItsHubOrItsMembersAlone)
{
    LeagueSettings member;
    member.league = "Peg League";
    member.address = FtnAddress{1, 1, 3, 0};
    member.role = LeagueRole::member;
    member.hub = FtnAddress{1, 1, 1, 0};
    // The copy keeps the league's name, so the two boards differ in address, role and members
    // alone.
    LeagueSettings hub = member;
    hub.address = FtnAddress{1, 1, 1, 0};
    hub.role = LeagueRole::hub;
    hub.members = {FtnAddress{1, 1, 2, 0}, FtnAddress{1, 1, 3, 0}};

    const LeagueReport report = parse_league_report(good).value();
    EXPECT_EQ(refusal_for(hub, report), std::nullopt);
    EXPECT_EQ(refusal_for(member, report), "a report from 1:1/2, which is not this board's hub");
    LeagueReport other = report;
    other.league = "Other";
    EXPECT_EQ(refusal_for(hub, other), "a report of another league, 'Other'");
    // 1:1/3 is one of the hub's members too, so the refusal is for the sender's missing section
    // and not for a strange address.
    LeagueReport without_own = report;
    without_own.boards[0].address = FtnAddress{1, 1, 3, 0};
    EXPECT_EQ(refusal_for(hub, without_own), "a report from 1:1/2 without its own board");
    // This report also lacks a section for 1:1/1, so the message shows that the board's own
    // address is looked for before that.
    LeagueReport own = report;
    own.from = hub.address;
    EXPECT_EQ(refusal_for(hub, own), "a report from this board's own address 1:1/1");
}

} // namespace
} // namespace pegola::sysop
