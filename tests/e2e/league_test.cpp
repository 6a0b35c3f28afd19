// The league across boards with the real mailer: boards whose doors saved real visits exchange their
// rankings through binkd daemons on 127.0.0.1, one a board, and pegola-sysop league on each.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/e2e/mailer_board.h"
#include "tests/support/caller_screen.h"

namespace pegola::e2e {
namespace {

const std::string league_name = "Peg League";

std::string read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// This month as a league report names it, YYYY-MM, and a day of last month as the door stamps it.
std::string this_month()
{
    const std::string date = today();
    return date.substr(6, 4) + "-" + date.substr(0, 2);
}
std::string a_day_last_month()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    parts.tm_mday = 1;
    parts.tm_mon -= 1;
    std::mktime(&parts);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &parts);
    return text;
}

void expect_ran(const ProgramRun& run, const std::string& what)
{
    EXPECT_EQ(run.status, 0) << what << "\nout: " << run.out << "\nerr: " << run.err;
}

class League : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (binkd_program().empty()) FAIL() << "binkd is needed: bash scripts/install-dependencies.sh --tests";
    }
    // A hub and its members, each member linked to the hub alone with a password of its own.
    void star(MailerBoard& hub, const std::vector<MailerBoard*>& members)
    {
        std::vector<const MailerBoard*> listed;
        int n = 0;
        for (MailerBoard* member : members) {
            const std::string password = "secret" + std::to_string(++n);
            hub.link(*member, password);
            member->link(hub, password);
            member->member_of(league_name, hub);
            listed.push_back(member);
        }
        hub.hub_of(league_name, listed);
    }
    // What one report a board sent looks like before the mailer takes it away.
    static std::string waiting_report(const MailerBoard& board)
    {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(board.door().path() / "league" / "outgoing"))
            if (entry.is_regular_file()) return read(entry.path());
        return "";
    }
};

TEST_F(League, ThreeBoardsShowEachOthersPlayersRankedAfterOneRoundThroughTheHub)
{
    MailerBoard hub("1:1/1", "Hub Board");
    MailerBoard north("1:1/2", "North Board");
    MailerBoard south("1:1/3", "South Board");
    star(hub, {&north, &south});
    for (MailerBoard* board : {&hub, &north, &south}) board->start_mailer();

    // Each board's ranking as its door saved it: known players with accounts, and a visit on each.
    hub.players({{"Ann Lee", " 4200"}, {"Bob Ray", " 300"}});
    north.players({{"Cy Dee", " 9000"}, {"Di\x82 Fox", " 1500"}});
    south.players({{"Ed Gee", " 2500"}});
    hub.visit("Bob Ray");
    north.visit("Cy Dee");
    south.visit("New Caller");

    // One round: every board sends, the members poll the hub, the hub takes their reports and sends the
    // whole league on, the members poll again and take it.
    for (MailerBoard* board : {&hub, &north, &south}) expect_ran(board->league({"send"}), board->address() + " send");
    for (MailerBoard* member : {&north, &south}) expect_ran(member->poll(hub), member->address() + " poll");
    const ProgramRun hub_took = hub.league({"receive"});
    expect_ran(hub_took, "hub receive");
    EXPECT_NE(hub_took.out.find("took 2 reports"), std::string::npos) << hub_took.out;
    for (MailerBoard* member : {&north, &south}) expect_ran(member->poll(hub), member->address() + " poll");
    for (MailerBoard* member : {&north, &south})
        expect_ran(member->league({"receive"}), member->address() + " receive");

    const std::string equals(60, '=');
    const std::string dashes(60, '-');
    const std::string expected_plain =
        "                       PEGOLA LEAGUE\r\n"
        "                 Peg League - Month " +
        this_month() + "\r\n" + equals + "\r\n" + "    Player              Board                        Account\r\n" +
        dashes + "\r\n" +
        " 1. Cy Dee              North Board                   $9,000\r\n"
        " 2. Ann Lee             Hub Board                     $4,200\r\n"
        " 3. Ed Gee              South Board                   $2,500\r\n"
        " 4. Di\x82"
        " Fox             North Board                   $1,500\r\n"
        " 5. Bob Ray             Hub Board                       $300\r\n"
        " 6. New Caller          South Board                       $0\r\n" +
        equals + "\r\n" + "    Board               Best player                  Account\r\n" + dashes + "\r\n" +
        " 1. North Board         Cy Dee                        $9,000\r\n"
        " 2. Hub Board           Ann Lee                       $4,200\r\n"
        " 3. South Board         Ed Gee                        $2,500\r\n" +
        equals + "\r\n";
    const std::string hub_json = hub.league({"show", "json"}).out;
    for (MailerBoard* board : {&hub, &north, &south}) {
        SCOPED_TRACE(board->address());
        EXPECT_EQ(board->door().read("league.txt"), expected_plain);
        // The same table everywhere, as a web page would get it.
        EXPECT_EQ(board->league({"show", "json"}).out, hub_json);
        EXPECT_EQ(board->league({"show", "text"}).out, expected_plain);

        testing::CallerScreen screen;
        screen.feed(board->door().read("league.ans"));
        // The box stands in columns 11 to 69 as the door's own bulletin's: places in 13 to 16, names from
        // 17, boards from 39, the money ending in 66; ten players from row 6, five boards from row 18.
        EXPECT_EQ(screen.text(2, 11, 59), "\xB3                      PEGOLA LEAGUE                      \xB3");
        EXPECT_EQ(screen.text(6, 11, 59), "\xB3  1. Cy Dee                North Board           $9,000  \xB3");
        EXPECT_EQ(screen.text(9, 11, 59), "\xB3  4. Di\x82 Fox               North Board           $1,500  \xB3");
        EXPECT_EQ(screen.text(12, 11, 59), "\xB3  7. " + std::string(50, ' ') + "  \xB3");
        EXPECT_EQ(screen.text(18, 11, 59), "\xB3  1. North Board           Cy Dee                $9,000  \xB3");
        EXPECT_EQ(screen.text(23, 11, 59), "\xC0" + std::string(57, '\xC4') + "\xD9");
        EXPECT_EQ(screen.text(24, 8, 62), std::string(62, '\xB2'));
    }
    EXPECT_NE(hub_json.find("{\"rank\": 1, \"name\": \"Cy Dee\", \"account\": 9000, \"money\": \"$9,000\", "
                            "\"last_played\": \"" +
                            today() + "\", \"board\": \"North Board\", \"address\": \"1:1/2\"}"),
              std::string::npos)
        << hub_json;
    EXPECT_NE(hub_json.find("\"name\": \"Di\xc3\xa9 Fox\""), std::string::npos) << hub_json;
    // The mailer took every report away: nothing waits in an outbound or an inbound.
    for (MailerBoard* board : {&hub, &north, &south}) {
        EXPECT_EQ(MailerBoard::names_in(board->secure_inbound()), std::vector<std::string>{}) << board->address();
        EXPECT_EQ(MailerBoard::names_in(board->outbound()), std::vector<std::string>{}) << board->address();
    }

    // An unchanged ranking is not sent again, unless asked.
    const ProgramRun again = north.league({"send"});
    expect_ran(again, "second send");
    EXPECT_NE(again.out.find("nothing new to send"), std::string::npos) << again.out;
    EXPECT_EQ(MailerBoard::names_in(north.outbound()), std::vector<std::string>{});
    expect_ran(north.league({"send", "--force"}), "forced send");
    EXPECT_EQ(MailerBoard::names_in(north.outbound()), std::vector<std::string>{"00010001.flo"});
}

TEST_F(League, ASessionWithoutThePasswordDeliversIntoTheNonSecureInboundAndMergesNothing)
{
    MailerBoard hub("1:1/1", "Hub Board");
    MailerBoard north("1:1/2", "North Board");
    MailerBoard stranger("1:1/9", "Stranger");
    star(hub, {&north});
    // The stranger knows the hub, the hub knows no stranger: their session has no password.
    stranger.link(hub, "-");
    for (MailerBoard* board : {&hub, &north, &stranger}) board->start_mailer();
    hub.players({{"Ann Lee", " 4200"}});
    expect_ran(hub.league({"send"}), "hub send");

    // A well-made report that claims to come from the member.
    const std::string forged = "PEGOLA LEAGUE REPORT 1\r\n"
                               "league\tPeg League\r\n"
                               "from\t1:1/2\r\n"
                               "serial\t99999999999\r\n"
                               "boards\t1\r\n"
                               "board\t1:1/2\t" +
                               this_month() +
                               "\t99999999999\t1\tNorth Board\r\n"
                               "player\t1\t999999\t" +
                               today() +
                               "\tMallory\r\n"
                               "end\r\n";
    stranger.attach_by_hand(hub, "00010002.zzz", forged);
    expect_ran(stranger.poll(hub), "stranger's poll");
    ASSERT_EQ(MailerBoard::names_in(hub.insecure_inbound()), std::vector<std::string>{"00010002.zzz"});
    EXPECT_EQ(MailerBoard::names_in(hub.secure_inbound()), std::vector<std::string>{});

    const ProgramRun received = hub.league({"receive"});
    expect_ran(received, "hub receive");
    EXPECT_NE(received.out.find("took 0 reports"), std::string::npos) << received.out;
    const std::string json = hub.league({"show", "json"}).out;
    EXPECT_EQ(json.find("Mallory"), std::string::npos) << json;
    EXPECT_EQ(hub.door().read("league.txt").find("Mallory"), std::string::npos);
    // The file is the non-secure inbound's, as it came: the league never takes or moves it.
    EXPECT_EQ(read(hub.insecure_inbound() / "00010002.zzz"), forged);
}

TEST_F(League, MalformedReportsGoIntoBadAndTheGoodOnesOfTheSamePollStillMerge)
{
    MailerBoard hub("1:1/1", "Hub Board");
    MailerBoard north("1:1/2", "North Board");
    star(hub, {&north});
    for (MailerBoard* board : {&hub, &north}) board->start_mailer();
    north.players({{"Cy Dee", " 9000"}, {"Di Fox", " 1500"}});
    north.visit("Cy Dee");
    expect_ran(north.league({"send"}), "north send");
    const std::string good = waiting_report(north);
    ASSERT_FALSE(good.empty());

    auto report = [](const std::string& league, const std::string& from, const std::string& name) {
        return "PEGOLA LEAGUE REPORT 1\r\nleague\t" + league + "\r\nfrom\t" + from + "\r\nserial\t5\r\nboards\t1\r\n" +
               "board\t" + from + "\t" + this_month() + "\t5\t1\tNorth Board\r\n" + "player\t1\t100\t" + today() +
               "\t" + name + "\r\nend\r\n";
    };
    const std::vector<std::pair<std::string, std::string>> bad{
        {"00010002.b01", good.substr(0, good.size() - 20)},                                      // truncated
        {"00010002.b02", std::string("PEGOLA LEAGUE REPORT 1\r\n") + std::string(3 << 20, 'x')}, // oversized
        {"00010002.b03", report(league_name, "1:1/2", "Eve\x1b[2JHacker")},                      // escape bytes
        {"00010002.b04", report("Other League", "1:1/2", "Olga")},                               // unknown league
        {"00010007.b05", report(league_name, "1:1/7", "Sam")},                                   // not in the league
    };
    for (const auto& [name, bytes] : bad) north.attach_by_hand(hub, name, bytes);
    // A tosser's packet whose name looks like a report's: not the league's, and never touched.
    const std::string packet = std::string("\x02\x00\x01\x00", 4) + std::string(54, '\0');
    north.attach_by_hand(hub, "0001000a.pkt", packet);
    expect_ran(north.poll(hub), "north poll");
    ASSERT_EQ(MailerBoard::names_in(hub.secure_inbound()).size(), 7u);

    const ProgramRun received = hub.league({"receive"});
    expect_ran(received, "hub receive");
    EXPECT_NE(received.out.find("took 1 report (1 board changed), refused 5"), std::string::npos) << received.out;
    const std::filesystem::path bad_folder = hub.door().path() / "league" / "bad";
    EXPECT_EQ(MailerBoard::names_in(bad_folder),
              (std::vector<std::string>{"00010002.b01", "00010002.b02", "00010002.b03", "00010002.b04", "00010007.b05",
                                        "refused.txt"}));
    for (const auto& [name, bytes] : bad) {
        EXPECT_EQ(read(bad_folder / name), bytes) << name << " is kept as it came";
        EXPECT_NE(received.err.find("refused " + name), std::string::npos) << received.err;
    }
    const std::string reasons = read(bad_folder / "refused.txt");
    EXPECT_NE(reasons.find("00010002.b01: line"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("00010002.b02: larger than 2097152 bytes"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("00010002.b03: line 7: the name is 1 to 64 printable characters"), std::string::npos)
        << reasons;
    EXPECT_NE(reasons.find("00010002.b04: a report of another league, 'Other League'"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("00010007.b05: a report from 1:1/7, which is not a member of this hub"), std::string::npos)
        << reasons;
    EXPECT_EQ(MailerBoard::names_in(hub.secure_inbound()), std::vector<std::string>{"0001000a.pkt"});
    EXPECT_EQ(read(hub.secure_inbound() / "0001000a.pkt"), packet);

    const std::string json = hub.league({"show", "json"}).out;
    EXPECT_NE(json.find("\"name\": \"Cy Dee\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"Di Fox\""), std::string::npos) << json;
    for (const char* never : {"Eve", "Olga", "Sam", "Hacker"}) EXPECT_EQ(json.find(never), std::string::npos) << never;
}

TEST_F(League, ReplayedReportsChangeNothingAndANewMonthReplacesTheOldMonthsRows)
{
    MailerBoard hub("1:1/1", "Hub Board");
    MailerBoard north("1:1/2", "North Board");
    star(hub, {&north});
    for (MailerBoard* board : {&hub, &north}) board->start_mailer();
    auto round = [&] {
        expect_ran(north.poll(hub), "north poll");
        expect_ran(hub.league({"receive"}), "hub receive");
    };

    // Both boards still in last month: the league shows last month.
    std::string last_month_file = quoted("", a_day_last_month(), "") + quoted("Old Timer", a_day_last_month(), " 7000");
    north.door().write("PEGOLA.dat", last_month_file);
    hub.door().write("PEGOLA.dat", quoted("", a_day_last_month(), "") + quoted("Ann Lee", a_day_last_month(), " 4200"));
    expect_ran(hub.league({"send"}), "hub send");
    expect_ran(north.league({"send"}), "north send");
    const std::string old_month_report = waiting_report(north);
    round();
    EXPECT_NE(hub.league({"show", "json"}).out.find("Old Timer"), std::string::npos);

    // A visit to the member's door begins the month there (the door empties its ranking), then one more.
    north.visit("May Day");
    expect_ran(north.league({"send"}), "north send");
    const std::string new_month_report = waiting_report(north);
    round();
    north.visit("Jun Bug");
    expect_ran(north.league({"send"}), "north send");
    const std::string newest_report = waiting_report(north);
    round();

    const std::string state = read(hub.door().path() / "league" / "state.txt");
    const std::string json = hub.league({"show", "json"}).out;
    EXPECT_NE(json.find("\"month\": \"" + this_month() + "\""), std::string::npos) << json;
    EXPECT_EQ(json.find("Old Timer"), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"May Day\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"Jun Bug\""), std::string::npos) << json;
    // The hub, still in last month, has no players this month.
    EXPECT_EQ(json.find("Ann Lee"), std::string::npos) << json;

    // The old month's report, the month's first, and the newest again: none of them changes anything.
    north.attach_by_hand(hub, "00010002.r01", old_month_report);
    north.attach_by_hand(hub, "00010002.r02", new_month_report);
    north.attach_by_hand(hub, "00010002.r03", newest_report);
    round();
    EXPECT_EQ(read(hub.door().path() / "league" / "state.txt"), state);
    EXPECT_EQ(hub.league({"show", "json"}).out, json);
    EXPECT_EQ(MailerBoard::names_in(hub.door().path() / "league" / "bad"), std::vector<std::string>{});
}

TEST_F(League, AFullMeshWhereEveryBoardIsAHubForTheOthersConverges)
{
    MailerBoard east("1:1/1", "East Board");
    MailerBoard west("1:1/2", "West Board");
    MailerBoard south("1:1/3", "South Board");
    const std::vector<MailerBoard*> all{&east, &west, &south};
    for (MailerBoard* board : all) {
        std::vector<const MailerBoard*> others;
        for (MailerBoard* other : all)
            if (other != board) {
                board->link(*other, "pair" + std::to_string(std::min(board->port(), other->port())));
                others.push_back(other);
            }
        board->hub_of(league_name, others);
    }
    for (MailerBoard* board : all) board->start_mailer();
    east.players({{"Ann Lee", " 300"}});
    west.players({{"Bob Ray", " 200"}});
    south.players({{"Cy Dee", " 100"}});

    for (MailerBoard* board : all) expect_ran(board->league({"send"}), board->address() + " send");
    // Each pair of boards once: a session carries both ways.
    expect_ran(east.poll(west), "east polls west");
    expect_ran(east.poll(south), "east polls south");
    expect_ran(west.poll(south), "west polls south");
    for (MailerBoard* board : all) expect_ran(board->league({"receive"}), board->address() + " receive");

    const std::string json = east.league({"show", "json"}).out;
    for (const char* name : {"\"name\": \"Ann Lee\"", "\"name\": \"Bob Ray\"", "\"name\": \"Cy Dee\""})
        EXPECT_NE(json.find(name), std::string::npos) << json;
    EXPECT_LT(json.find("Ann Lee"), json.find("Bob Ray"));
    EXPECT_LT(json.find("Bob Ray"), json.find("Cy Dee"));
    for (MailerBoard* board : all) EXPECT_EQ(board->league({"show", "json"}).out, json) << board->address();

    // What each board sent on after its receive (the whole league) crosses in the next sessions and
    // changes nothing: nothing is refused, and every board still shows the same.
    expect_ran(east.poll(west), "east polls west");
    expect_ran(east.poll(south), "east polls south");
    expect_ran(west.poll(south), "west polls south");
    for (MailerBoard* board : all) {
        const ProgramRun again = board->league({"receive"});
        expect_ran(again, board->address() + " receive");
        EXPECT_NE(again.out.find("(0 boards changed), refused 0"), std::string::npos) << again.out;
        EXPECT_EQ(board->league({"show", "json"}).out, json) << board->address();
    }
}

} // namespace
} // namespace pegola::e2e
