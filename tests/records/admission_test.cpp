/*
 * Exercises caller admission against a fake host whose files, keystrokes, state and screen the
 * tests control. A test sets the caller's name, start() writes the player file and reads both data
 * files, queued keys answer the pauses, and admit() reports how admission ended. The checks then
 * look at three places: the table in memory, the player file on disk and the last screen drawn.
 * The name has to be set before start(), because reading the player file already looks the caller
 * up, and the keys have to be queued before admit() runs.
 */
#include <gtest/gtest.h>
#include <optional>

#include "door/records/admission.h"
#include "door/records/player_file.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

using terminal::Attribute;

// Strips the padding on the right so that rows can be compared with short literals. A row of
// blanks becomes an empty string, and the empty() test keeps back() from being called on one.
std::string trimmed(std::string row)
{
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// Builds a player file: a header record for JOE with 400, then count players in falling order, P1
// with 99 down to P50 with 50. The stamp goes into the header alone; the players' own dates are
// fixed, so the tests start a new month through the header.
std::string players_of(int count, const std::string& stamp)
{
    std::string bytes = quoted("JOE", stamp, " 400");
    for (int i = 1; i <= count; ++i)
        bytes += quoted("P" + std::to_string(i), "12-01-2026", " " + std::to_string(100 - i));
    return bytes;
}

constexpr const char* pause_prompt = "                         Press [ENTER] to continue...";

class Admission : public RecordsTest {
protected:
    Admission() { put_champion(quoted("KING", "11-11-2026", " 25000")); }

    // Start-up's part: the champion file, then the player file with the caller's name.
    void start(const std::string& player_file)
    {
        put_players(player_file);
        records::read_champion_file(host.door);
        records::read_player_file(host.door);
    }

    // Admission; the exit reason when it ended the visit, -1 when the caller went on to the menu.
    std::optional<ExitReason> admit()
    {
        // Admission ends a visit by throwing, after the reason has been put in the shared state; a
        // normal return gives an empty optional.
        try {
            records::admit_caller(host.door);
        } catch (const VisitEnded&) {
            return state.exit_reason;
        }
        return std::nullopt;
    }
};

TEST_F(Admission, ANewPlayerIsAddedInMemoryAndShownTheStatistics)
{
    state.caller_name = "NEWBIE";
    const std::string file = players_of(0, "12-01-2026");
    start(file);
    // One Enter answers the notice to a new player, the other the statistics screen. script_done()
    // below shows that both were used.
    host.caller_types("\r");
    host.caller_types("\r");
    ASSERT_EQ(admit(), std::nullopt);
    EXPECT_TRUE(host.script_done());

    auto lines = transcript(host.line.sent);
    auto first = std::find(lines.begin(), lines.end(), "                    Your name was not found in the data");
    // Stops the test when the notice is absent, since first[1] and onwards would then lie past the
    // end of the transcript.
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(first[1], "                    base so I assume you are a new player");
    EXPECT_EQ(first[2], "                    or a new month has begun.");
    EXPECT_EQ(first[3], "");
    EXPECT_EQ(first[4], "");
    EXPECT_EQ(first[5], pause_prompt);

    // The header counts as record 1, so the first player added to a file without players becomes
    // record 2.
    EXPECT_EQ(state.table.record_count, 2);
    EXPECT_EQ(records::record_line(state.table.entry(2)), quoted("NEWBIE", today, " 0"));
    EXPECT_EQ(state.current.name, "NEWBIE");
    EXPECT_TRUE(state.current.added_this_visit);
    EXPECT_EQ(players(), file) << "admission writes nothing in a month that goes on";

    CallerScreen screen = latest_screen(host);
    const struct {
        int row;
        const char* text;
    } rows[] = {
        {1, ""},
        {2, "                      *** YOUR GAME STATISTICS ***"},
        {4, "                      NEWBIE"},
        {5, "                      Account = $0"},
        {6, "                      Last played Today !!!"},
        {10, "                      *** LAST MONTHS CHAMPION ***"},
        {12, "                      JOE WITH $400"},
        {17, "                      *** ALL TIME HIGH SCORE ***"},
        {19, "                      KING WITH $25,000"},
        {23, pause_prompt},
    };
    for (const auto& r : rows) EXPECT_EQ(trimmed(screen.row(r.row)), r.text) << "row " << r.row;
    // With the table above this covers rows 1 to 23, so stray text on a row meant to be blank
    // fails as well.
    for (int row : {3, 7, 8, 9, 11, 13, 14, 15, 16, 18, 20, 21, 22}) EXPECT_EQ(trimmed(screen.row(row)), "") << row;
    // Columns count from 1 and the text begins in column 23. On row 2 the stars start there and
    // YOUR in 27; on row 12 JOE fills 23 to 25, WITH starts in 27 and the dollar sign stands in
    // 32.
    EXPECT_EQ(screen.colour(2, 23), Attribute::of(12, 0));
    EXPECT_EQ(screen.colour(2, 27), Attribute::of(9, 0));
    EXPECT_EQ(screen.colour(12, 23), Attribute::of(15, 0));
    EXPECT_EQ(screen.colour(12, 27), Attribute::of(12, 0));
    EXPECT_EQ(screen.colour(12, 32), Attribute::of(15, 0));
    EXPECT_EQ(screen.colour(19, 28), Attribute::of(12, 0));
}

struct DailyCase {
    const char* games_per_day;
    const char* saved_date;
    bool refused;
};

class OnceADay : public Admission, public ::testing::WithParamInterface<DailyCase> {};

TEST_P(OnceADay, AMemberWhoseRecordWasSavedTodayIsRefusedUnlessVisitsAreUnlimited)
{
    const DailyCase& c = GetParam();
    state.games_per_day = c.games_per_day;
    state.caller_name = "p3";
    // P3 is in the file twice, first with 97 and then with 1500, while the caller's name is in
    // small letters. The lookup must ignore case, and the later record must be the one that
    // decides: its date settles the refusal and its $1,500 is shown.
    const std::string file = players_of(3, "12-01-2026") + quoted("P3", c.saved_date, " 1500");
    start(file);
    // A single Enter serves either outcome, as the refusal and the statistics screen both end in
    // one pause.
    host.caller_types("\r");
    const auto reason = admit();
    EXPECT_TRUE(host.script_done());
    EXPECT_EQ(players(), file);
    CallerScreen screen = latest_screen(host);
    if (c.refused) {
        EXPECT_EQ(reason, ExitReason::once_a_day);
        EXPECT_EQ(trimmed(screen.row(2)), "                               SORRY!");
        EXPECT_EQ(trimmed(screen.row(3)), "                    You can only play this door");
        EXPECT_EQ(trimmed(screen.row(4)), "                    once a day...");
        EXPECT_EQ(trimmed(screen.row(5)), pause_prompt);
        EXPECT_EQ(screen.colour(2, 32), Attribute::of(15, 0));
        EXPECT_EQ(screen.colour(3, 21), Attribute::of(11, 0));
    } else {
        EXPECT_EQ(reason, std::nullopt);
        // The header, P1, P2 and the two P3 records make five.
        EXPECT_EQ(state.table.record_count, 5) << "a member is never added again";
        EXPECT_EQ(trimmed(screen.row(4)), "                      P3");
        EXPECT_EQ(trimmed(screen.row(5)), "                      Account = $1,500");
        EXPECT_EQ(trimmed(screen.row(6)), std::string("                      Last played ") + c.saved_date);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnceADay,
                         ::testing::Values(DailyCase{"O", today, true}, DailyCase{"", today, true},
                                           DailyCase{"U", today, false}, DailyCase{"u", today, false},
                                           DailyCase{"O", "12-22-2026", false}));

TEST_F(Admission, AFullTableRefusesAStrangerWithoutAPause)
{
    state.caller_name = "STRANGER";
    const std::string file = players_of(50, "12-01-2026");
    start(file);
    EXPECT_EQ(admit(), ExitReason::no_room);
    EXPECT_EQ(host.clock.waits, 0) << "the refusal waits for no key";
    CallerScreen screen = latest_screen(host);
    EXPECT_EQ(trimmed(screen.row(2)), "Sorry, there is no room available in");
    EXPECT_EQ(trimmed(screen.row(3)), "this game at the time.");
    EXPECT_EQ(trimmed(screen.row(4)), "");
    EXPECT_EQ(trimmed(screen.row(5)), "Try again later...");
    EXPECT_EQ(screen.colour(2, 1), Attribute::of(11, 0));
    EXPECT_EQ(screen.colour(5, 1), Attribute::of(14, 0));
    // The header and 50 players fill the table; the stranger must not have been added before the
    // refusal.
    EXPECT_EQ(state.table.record_count, 51);
    EXPECT_EQ(players(), file);
}

TEST_F(Admission, AFullTableAdmitsAMember)
{
    // P50 is the last record of the full table, so the lookup has to reach the end.
    state.caller_name = "P50";
    start(players_of(50, "12-01-2026"));
    host.caller_types("\r");
    EXPECT_EQ(admit(), std::nullopt);
    EXPECT_EQ(state.table.record_count, 51);
    EXPECT_EQ(state.current.name, "P50");
}

TEST_F(Admission, TheVisitThatStartsAMonthEmptiesAFullTableAndAdmitsAStranger)
{
    state.caller_name = "STRANGER";
    // The header is stamped November while today is in December, which starts a new month. The
    // leader P1 moves into the header with 99 and the other records go, which makes room for the
    // stranger as record 2.
    start(players_of(50, "11-01-2026"));
    host.caller_types("\r");
    host.caller_types("\r");
    EXPECT_EQ(admit(), std::nullopt);
    // The stranger is missing here because admission adds a player in memory only.
    EXPECT_EQ(players(), quoted("P1", today, " 99"));
    EXPECT_EQ(state.table.record_count, 2);
    EXPECT_EQ(state.table.entry(2).name, "STRANGER");
    EXPECT_EQ(trimmed(latest_screen(host).row(12)), "                      P1 WITH $99");
}

TEST_F(Admission, LastMonthsPlayerStartsAgainAsANewPlayer)
{
    state.caller_name = "P2";
    start(players_of(2, "11-01-2026"));
    host.caller_types("\r");
    host.caller_types("\r");
    EXPECT_EQ(admit(), std::nullopt);
    // P2 had 98 in the old month, but that record is dropped before the lookup, so the name counts
    // as unknown.
    EXPECT_TRUE(state.current.added_this_visit);
    CallerScreen screen = latest_screen(host);
    EXPECT_EQ(trimmed(screen.row(5)), "                      Account = $0");
    EXPECT_EQ(trimmed(screen.row(6)), "                      Last played Today !!!");
}

TEST_F(Admission, AHostileNameIsStoredInItsSafeFormAndFoundAgainNextVisit)
{
    // Double quotes delimit the fields of a record, so they are stored as apostrophes, and the
    // control character becomes a blank. The comma may stay, since it sits inside the quoted
    // field.
    state.caller_name = "Evil\",\"One\x07";
    start(players_of(0, "12-01-2026"));
    host.caller_types("\r");
    host.caller_types("\r");
    ASSERT_EQ(admit(), std::nullopt);
    // Admission alone leaves the file untouched; a saving exit reason is needed to get the new
    // record onto disk.
    state.exit_reason = ExitReason::menu_return;
    EXPECT_EQ(finish_visit(host.door), 0);
    EXPECT_EQ(players(), quoted("JOE", "12-01-2026", " 400") + quoted("Evil','One ", today, " 0"));

    // A second visit with its own state but the same folder. The name comes in capitals and in its
    // raw form, and must still lead to the record as stored.
    FakeHost next;
    next.door.work_dir = host.folder;
    next.door.state.caller_name = "EVIL\",\"ONE\x07";
    records::read_player_file(next.door);
    EXPECT_EQ(next.door.state.current.name, "Evil','One ");
}

} // namespace
} // namespace pegola::testing
