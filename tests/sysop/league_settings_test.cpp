// league.cfg as a sysop writes it by hand: each setting read, and each mistake named by its line.
#include <gtest/gtest.h>

#include "sysop/league_settings.h"
#include "tests/core/scratch_folder.h"

namespace pegola::sysop {
namespace {

const std::string member_file = "# North Board in the Peg League\r\n"
                                "league   Peg League\r\n"
                                "ADDRESS  1:1/2\r\n"
                                "board    North Board  \r\n"
                                "role     member\r\n"
                                "hub      1:1/1\r\n"
                                "\r\n"
                                "outbound /var/spool/ftn/outb\r\n"
                                "inbound  ftn/inbound\r\n"
                                "colour-bulletin /bbs/text/league.ans\r\n"
                                "plain-bulletin  NONE\r\n";

// Plain LF line ends and another order of settings must do as well. The member setting may be
// repeated, one address a line.
const std::string hub_file = "league Peg League\nrole hub\naddress 1:1/1\nboard Hub\nmember 1:1/2\nmember 2:5/3.4\n"
                             "outbound o\ninbound i\ncolour-bulletin c\nplain-bulletin p\n";

TEST(LeagueSettings, AMemberAndAHubReadAsWritten)
{
    auto member = parse_league_settings(member_file);
    ASSERT_TRUE(member.has_value()) << member.error();
    const LeagueSettings& m = *member;
    EXPECT_EQ(m.league, "Peg League");
    EXPECT_EQ(m.board, "North Board");
    EXPECT_EQ(m.role, LeagueRole::member);
    // A member sends to its hub alone; the hub below sends to its members, in the order of their
    // lines.
    EXPECT_EQ(m.destinations(), std::vector<FtnAddress>{(FtnAddress{1, 1, 1, 0})});
    EXPECT_EQ(m.outbound, "/var/spool/ftn/outb");
    EXPECT_EQ(m.plain_bulletin, "NONE");

    auto hub = parse_league_settings(hub_file);
    ASSERT_TRUE(hub.has_value()) << hub.error();
    EXPECT_EQ(hub->destinations(), (std::vector<FtnAddress>{{1, 1, 2, 0}, {2, 5, 3, 4}}));
    EXPECT_TRUE(hub->may_send_to_us(FtnAddress{2, 5, 3, 4}));
    // The point belongs to the address: 2:5/3 is not the member 2:5/3.4.
    EXPECT_FALSE(hub->may_send_to_us(FtnAddress{2, 5, 3, 0}));

    // Relative paths are the door folder's.
    testing::ScratchFolder folder;
    // The name is in capitals here, so the file must be found whatever its letter case.
    folder.put("LEAGUE.CFG", member_file);
    auto read = read_league_settings(folder.path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->inbound, folder.path / "ftn/inbound");
}

TEST(LeagueSettings, AMissingOrMalformedSettingIsNamedByItsLine)
{
    // Changes the first match alone; a piece that member_file does not contain makes replace
    // throw.
    auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = member_file;
        return text.replace(text.find(from), from.size(), to);
    };
    const std::vector<std::pair<std::string, std::string>> cases{
        {replaced("hub      1:1/1\r\n", ""), "league.cfg: no 'hub' line (a member names its hub)"},
        {replaced("role     member", "role     boss"), "league.cfg line 5: 'role' is member or hub, not 'boss'"},
        {replaced("ADDRESS  1:1/2", "ADDRESS  1:1/2@fidonet"),
         "league.cfg line 3: 'address' is an address such as 1:2/3 or 1:2/3.4, not '1:1/2@fidonet'"},
        {replaced("hub      1:1/1", "hub      1:1/2"), "league.cfg line 6: the hub is this board's own address"},
        {replaced("league   Peg League", "league   Peg\x1b League"),
         "league.cfg line 2: 'league' is 1 to 64 printable"},
        {replaced("board    North Board  \r\n", ""), "league.cfg: no 'board' line"},
        {replaced("role     member\r\n", "role     member\r\nrole hub\r\n"),
         "league.cfg line 6: 'role' again (first on line 5)"},
        {replaced("\r\n\r\n", "\r\nmember 1:1/3\r\n"), "league.cfg line 7: a member names its hub alone"},
        {replaced("\r\n\r\n", "\r\ncolor-bulletin x\r\n"), "league.cfg line 7: no setting 'color-bulletin'"},
        {replaced("inbound  ftn/inbound", "inbound"), "league.cfg line 9: 'inbound' has no value"},
        {replaced("hub      1:1/1", "hub      2:1/2"),
         "league.cfg: 1:1/2 and 2:1/2 share net and node, which name the league's report files"},
    };
    for (const auto& [text, problem] : cases) {
        auto parsed = parse_league_settings(text);
        ASSERT_FALSE(parsed.has_value()) << problem;
        // The error has to begin with the expected text but may go on after it, as the one about
        // the league's name does after 'printable'.
        EXPECT_EQ(parsed.error().substr(0, problem.size()), problem);
    }
    testing::ScratchFolder empty;
    auto none = read_league_settings(empty.path);
    ASSERT_FALSE(none.has_value());
    EXPECT_NE(none.error().find("no league.cfg in"), std::string::npos);
}

} // namespace
} // namespace pegola::sysop
