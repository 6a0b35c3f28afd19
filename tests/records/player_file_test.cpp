/*
 * Drives the reading, parsing, sorting and writing of the player and champion files through real
 * files in a test folder. A typical test puts raw bytes in the folder, has them read into the
 * shared door state, and then checks that state or the bytes written back from it. The table
 * counts its entries from 1 and entry 1 is the header, so N players give a record count of N + 1.
 * Reading comes before writing or starting a new month, since both work from what the read left in
 * the state. Bad input is expected as a RunTimeFailure with a particular code.
 */
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "door/records/player_file.h"
#include "tests/records/records_fixture.h"
#include "tests/support/unprivileged.h"

namespace pegola::testing {
namespace {

class PlayerFile : public RecordsTest {};

// Runs a step and turns its RunTimeFailure into a code that can be compared. A step that ends
// normally gives -1, so a missing failure shows up as a mismatch with the expected code. An
// exception of another type passes through and fails the test.
std::int16_t failure_code_of(const std::function<void()>& step)
{
    try {
        step();
    } catch (const RunTimeFailure& failure) {
        return failure.code();
    }
    return -1;
}

TEST_F(PlayerFile, OddButLegalContentReadsAndIsWrittenBackQuotedWithCrLf)
{
    // Four records, each odd in its own way: bare fields with a lone line feed, quoted fields with
    // a comma inside, bare fields with CR LF, and blanks around the quotes with no line end at all
    // after the last field.
    put_players("LAST CHAMP,11-30-2026, 900\n"
                "\"Smith, John\",\"12-01-2026\",\" 1500\"\n"
                "BOB,12-02-2026,20\r\n"
                "  \"  spaced  \" , \"12-03-2026\",\" 0\"");
    records::read_player_file(host.door);
    EXPECT_EQ(state.table.record_count, 4);
    EXPECT_EQ(state.table.entry(2).name, "Smith, John");
    records::write_player_file(host.door);
    // Blanks outside quotes are dropped and blanks inside them are kept: the bare " 900" comes
    // back as "900", while the quoted " 1500" and "  spaced  " keep theirs. The last record gains
    // the line end it lacked.
    EXPECT_EQ(players(), "\"LAST CHAMP\",\"11-30-2026\",\"900\"\r\n"
                         "\"Smith, John\",\"12-01-2026\",\" 1500\"\r\n"
                         "\"BOB\",\"12-02-2026\",\"20\"\r\n"
                         "\"  spaced  \",\"12-03-2026\",\" 0\"\r\n");
}

TEST_F(PlayerFile, AHeaderOnlyFileHasNoPlayersAndTheHeaderNeverMatches)
{
    state.caller_name = "SYSOP";
    put_players(quoted("SYSOP", "12-01-2026", " 700"));
    records::read_player_file(host.door);
    // The header counts as a record. It bears the caller's own name here, and the empty current
    // name shows that the search for the caller passes over it.
    EXPECT_EQ(state.table.record_count, 1);
    EXPECT_TRUE(state.current.name.empty());
    EXPECT_EQ(state.table.header().date, "12-01-2026");
    EXPECT_TRUE(state.player_file_read);
}

TEST_F(PlayerFile, AFileThatEndsInsideARecordIsNamedWithItsLine)
{
    // The same words fit either file: the report says which, and where it ends.
    const struct {
        const char* what;
        const char* name;
        const char* bytes;
        const char* where;
    } cases[] = {
        {"an empty champion file", "champion.txt", "", "champion.txt, line 1: "},
        {"a champion cut short", "champion.txt", "\"BOB\",\"12-01-2026\"", "champion.txt, line 1: "},
        {"a player cut short on line 3", "PEGOLA.dat",
         "\"\",\"12-01-2026\",\"\"\r\n\"ANN\",\"12-01-2026\",\" 5\"\r\n\"BOB\",", "PEGOLA.dat, line 3: "},
        {"lone line feeds", "PEGOLA.dat", "\"\",\"12-01-2026\",\"\"\n\"BOB\"\n", "PEGOLA.dat, line 2: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files start each case whole, so that only the one the case then overwrites can
        // cause the failure.
        put_players(quoted("", "12-01-2026", ""));
        put_champion(quoted("", "", ""));
        std::string name = c.name;
        if (name == "champion.txt") put_champion(c.bytes);
        else put_players(c.bytes);
        try {
            if (name == "champion.txt") records::read_champion_file(host.door);
            else records::read_player_file(host.door);
            ADD_FAILURE() << "no failure";
        } catch (const RunTimeFailure& failure) {
            EXPECT_EQ(failure.code(), failure::input_past_end);
            // Joining an empty name to the folder gives its path with a closing separator, which
            // the file name then follows directly.
            EXPECT_EQ(failure.detail(), (host.folder / "").string() + c.where + "a record ends before its third field");
        }
    }
}

TEST_F(PlayerFile, MissingAndCutShortFilesAreRunTimeFailures)
{
    const struct {
        const char* what;
        const char* player_file; // nullptr: no such file
        std::int16_t code;
    } cases[] = {
        {"missing", nullptr, failure::file_not_found},
        {"empty", "", failure::input_past_end},
        {"header cut short", "\"\",\"12-01-2026\"", failure::input_past_end},
        {"player cut short", "\"\",\"12-01-2026\",\"\"\r\n\"BOB\",\"12-0", failure::input_past_end},
    };
    for (const auto& c : cases) {
        // The file goes before each case so that a null entry really means no file.
        std::filesystem::remove(in_folder("PEGOLA.dat"));
        if (c.player_file) put_players(c.player_file);
        // The flag is cleared for each case, since a failed read must leave it false.
        state.player_file_read = false;
        EXPECT_EQ(failure_code_of([&] { records::read_player_file(host.door); }), c.code) << c.what;
        EXPECT_FALSE(state.player_file_read) << c.what;
    }
    EXPECT_EQ(failure_code_of([&] { records::read_champion_file(host.door); }), failure::file_not_found);
    put_champion("");
    EXPECT_EQ(failure_code_of([&] { records::read_champion_file(host.door); }), failure::input_past_end);
}

// Builds a header and then P1, P2 and so on, each with its own number as account, so the result
// holds one record more than the number asked for.
std::string header_and_players(int players)
{
    std::string bytes = quoted("", "12-01-2026", "");
    for (int i = 1; i <= players; ++i) bytes += quoted("P" + std::to_string(i), "12-01-2026", " " + std::to_string(i));
    return bytes;
}

TEST_F(PlayerFile, FiftyPlayersFillTheTableAndAFiftyFirstIsIndexOutOfRange)
{
    put_players(header_and_players(50));
    records::read_player_file(host.door);
    // 50 players and the header make 51 entries, so player P50 sits at entry 51.
    EXPECT_EQ(state.table.record_count, 51);
    EXPECT_TRUE(state.table.full());
    EXPECT_EQ(state.table.entry(51).name, "P50");

    put_players(header_and_players(51));
    EXPECT_EQ(failure_code_of([&] { records::read_player_file(host.door); }), failure::index_out_of_range);
}

TEST_F(PlayerFile, TheCallerIsFoundWhateverTheCaseTheLastMatchWinningAndIsDatedToday)
{
    state.caller_name = "Bob";
    put_players(quoted("", "12-01-2026", "") + quoted("bob", "12-01-2026", " 100") +
                quoted("ALICE", "12-05-2026", " 50") + quoted("BOB", "12-02-2026", " 200"));
    records::read_player_file(host.door);
    EXPECT_EQ(state.current.name, "BOB");
    // The previous date is the one the file held. Entry 4 itself already carries today's date by
    // now, so the old one could not be read from the table any more.
    EXPECT_EQ(state.current.previous_date, "12-02-2026");
    EXPECT_EQ(state.current.account, 200);
    EXPECT_FALSE(state.current.added_this_visit);
    // Each entry that matches the caller is dated today, the earlier "bob" as well as the winning
    // "BOB"; ALICE between them keeps her date.
    EXPECT_EQ(state.table.entry(2).date, today);
    EXPECT_EQ(state.table.entry(3).date, "12-05-2026");
    EXPECT_EQ(state.table.entry(4).date, today);
    EXPECT_EQ(state.table.entry(4).name, "BOB");
}

// Today falls in December 2026. A stamp whose month is not 12 starts a new month whatever its
// year, so 01-01-2027 does too. With month 12 the year decides: 2025 is earlier and starts one,
// while 2026, 2027 or an unreadable year does not.
TEST_F(PlayerFile, ANewMonthKeepsTheLeaderAsLastWrittenAndNothingElse)
{
    const struct {
        const char* stamp;
        bool new_month;
    } stamps[] = {
        {"11-15-2026", true},
        {"12-01-2025", true},
        {"01-01-2027", true},
        {"", true},
        {"XX-01-2026", true},
        {"11", true},
        {"12-01-2026", false},
        {"12-31-2026", false},
        // The clock set back, or a stamp with no year that can be read, is never a new month.
        {"12-01-2027", false},
        {"12", false},
        {"12-01", false},
        {"12-01-", false},
        {"12-01-XXXX", false},
    };
    for (const auto& c : stamps) {
        for (bool with_players : {true, false}) {
            state.caller_name = "LEADER";
            // The entry after the header leads as last written, even with a bigger account below it.
            const std::string before =
                quoted("OLD CHAMP", c.stamp, " 5") +
                (with_players ? quoted("LEADER", "11-30-2026", " 900") + quoted("SECOND", "11-29-2026", " 950") : "");
            put_players(before);
            records::read_player_file(host.door);
            records::start_new_month(host.door);
            SCOPED_TRACE(std::string("stamp [") + c.stamp + (with_players ? "] with players" : "] without"));
            if (!c.new_month) {
                // The read has dated LEADER today in memory, but without a new month nothing is
                // written, so the file still says 11-30-2026.
                EXPECT_EQ(players(), before);
                EXPECT_EQ(state.table.record_count, with_players ? 3 : 1);
                EXPECT_EQ(state.current.name, with_players ? "LEADER" : "");
                continue;
            }
            // The first player becomes the new header with today's date and the old account, and
            // every other record goes. With no players the header's name and account turn blank,
            // so OLD CHAMP does not stay for a second month.
            EXPECT_EQ(players(), with_players ? quoted("LEADER", today, " 900") : quoted("", today, ""));
            EXPECT_EQ(state.table.record_count, 1);
            EXPECT_EQ(state.table.header().name, with_players ? "LEADER" : "");
            // The caller's record went with the old table, so what the state held about the caller
            // is emptied too.
            EXPECT_TRUE(state.current.name.empty());
            EXPECT_TRUE(state.current.previous_date.empty());
            EXPECT_EQ(state.current.account, 0);
        }
    }
}

// The header stays first although its account is only 1. B and E tie at 10 and A and C at 5, and
// both pairs keep their file order. The unreadable "junk" ranks as zero would, below 5 and above
// -3.
TEST_F(PlayerFile, SortingIsByAccountHighestFirstAndEqualAccountsKeepTheirOrder)
{
    PlayerTable table = records::parse_player_file(
        quoted("HEAD", "12-01-2026", " 1") + quoted("A", "d", " 5") + quoted("B", "d", " 10") + quoted("C", "d", " 5") +
        quoted("D", "d", "-3") + quoted("E", "d", " 10") + quoted("F", "d", " 100") + quoted("G", "d", "junk"));
    std::string order;
    // The second pass sorts a table already in order, which must not swap the ties.
    for (int pass = 0; pass < 2; ++pass) {
        records::sort_table(table);
        order.clear();
        for (int n = 1; n <= table.record_count; ++n) order += table.entry(n).name + " ";
        EXPECT_EQ(order, "HEAD F B E A C G D ") << "pass " << pass;
    }
}

TEST_F(PlayerFile, NamesAreStoredSoTheyCannotBreakARecord)
{
    // The quote becomes an apostrophe and each of the four control bytes a blank; the comma, 0x7F
    // and 0xE9 stay.
    EXPECT_EQ(records::stored_form("Evil\"Name\x01\x1f\r\n,\x7f\xe9"), "Evil'Name    ,\x7f\xe9");
    // Quotes cannot stand inside a quoted field; line ends can, and are kept.
    const PlayerRecord hostile{"A\",\"B\r\n\"C", "12-23-2026\"", " 5\n"};
    const std::string line = records::record_line(hostile);
    EXPECT_EQ(line, "\"A','B\r\n'C\",\"12-23-2026'\",\" 5\n\"\r\n");
    // Reading the line back must give one player after the header, although its name holds a line
    // end and a comma.
    PlayerTable table = records::parse_player_file(quoted("", "12-01-2026", "") + line);
    EXPECT_EQ(table.record_count, 2);
    EXPECT_EQ(table.entry(2).name, "A','B\r\n'C");
    EXPECT_EQ(table.entry(2).account, " 5\n");
}

TEST_F(PlayerFile, FilesAreFoundInAnyCaseAndWrittenBackUnderTheNameFound)
{
    put("pegola.DAT", quoted("", "12-01-2026", "") + quoted("CALLER", "12-01-2026", " 10"));
    put("CHAMPION.TXT", quoted("KING", "11-11-2026", " 5000"));
    records::read_champion_file(host.door);
    records::read_player_file(host.door);
    EXPECT_EQ(state.all_time.name, "KING");
    EXPECT_EQ(state.all_time_name_copy, "KING");
    EXPECT_EQ(state.all_time_account_copy, " 5000");
    EXPECT_EQ(state.current.name, "CALLER");

    // Only the record's account changes, not its copy, so the 6000 in the file below shows that
    // the write takes the record.
    state.all_time.account = " 6000";
    records::write_player_file(host.door);
    records::write_champion_file(host.door);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host.folder)) names.insert(entry.path().filename());
    // Exactly these two names: no second file in the usual spelling and no temporary file left
    // over.
    EXPECT_EQ(names, (std::set<std::string>{"pegola.DAT", "CHAMPION.TXT"}));
    EXPECT_EQ(contents("pegola.DAT"), quoted("", "12-01-2026", "") + quoted("CALLER", today, " 10"));
    EXPECT_EQ(contents("CHAMPION.TXT"), quoted("KING", "11-11-2026", " 6000"));
}

TEST_F(PlayerFile, TheDataFilesKeepTheirModeAndAreOnlyEverReplacedWhole)
{
    put_players(quoted("", "12-01-2026", "") + quoted("CALLER", "12-01-2026", " 10"));
    put_champion(quoted("KING", "11-11-2026", " 5000"));
    ::chmod(in_folder("PEGOLA.dat").c_str(), 0664);
    ::chmod(in_folder("champion.txt").c_str(), 0660);
    records::read_player_file(host.door);
    records::read_champion_file(host.door);
    records::write_player_file(host.door);
    records::write_champion_file(host.door);
    // This local hides the fixture's players(), which is why the calls below go through this->.
    struct stat players {
    }, champion{};
    ::stat(in_folder("PEGOLA.dat").c_str(), &players);
    ::stat(in_folder("champion.txt").c_str(), &champion);
    // The mask drops the file type bits and leaves the permission bits to compare.
    EXPECT_EQ(players.st_mode & 07777, 0664u);
    EXPECT_EQ(champion.st_mode & 07777, 0660u);

    // In a folder that refuses a new file, a world-writable player file is still not written in place:
    // a torn player file would lose every player's score.
    const std::string before = this->players();
    state.table.entry(2).account = " 20"; // a change to write: a file that holds the table already is left alone
    ::chmod(in_folder("PEGOLA.dat").c_str(), 0666);
    ::chmod(host.folder.c_str(), 0555);
    // Folder permissions do not stop root, so the write has to run without that privilege for the
    // refusal to happen. The folder gets its write permission back before the checks.
    int status = failure_code_unprivileged([&] { records::write_player_file(host.door); });
    ::chmod(host.folder.c_str(), 0755);
    EXPECT_EQ(status, failure::permission_denied);
    EXPECT_EQ(this->players(), before);
}

} // namespace
} // namespace pegola::testing
