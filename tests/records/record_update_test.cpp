#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/descriptor.h"
#include "door/base/visit_end.h"
#include "door/records/bulletins.h"
#include "door/records/data_lock.h"
#include "door/records/player_file.h"
#include "door/records/record_update.h"
#include "door/terminal/events.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

// Entry 1 is the header record with the empty name, so record_count is one more than the number of
// players and Pn stands at entry n + 1: file_with(3) gives four records, with P2 at entry 3.
PlayerTable file_with(int players)
{
    std::string bytes = quoted("", "12-01-2026", "");
    for (int i = 1; i <= players; ++i) bytes += quoted("P" + std::to_string(i), "12-01-2026", " 5");
    return records::parse_player_file(bytes);
}

// The table as read again at the exit, and this visit's own change applied to it.
TEST(ApplyVisit, UpdatesTheCallersRecordOrAddsItOnlyWhenAdmissionAddedItAndThereIsRoom)
{
    // The last field of current decides what happens when the name is not in the table. NEW has it
    // set and is appended to four records as entry 5; GONE has it clear and is left out. With 50
    // players the table already has its 51 records, so even NEW is not added.
    const struct {
        const char* what;
        int players_in_file;
        CurrentPlayer current;
        int record_count;  // afterwards
        int changed_entry; // 0: none
    } cases[] = {
        {"a member", 3, {"P2", "12-01-2026", 70, false}, 4, 3},
        {"a newcomer", 3, {"NEW", "", 70, true}, 5, 5},
        {"a newcomer when other nodes filled the table", 50, {"NEW", "", 70, true}, 51, 0},
        {"a member whose record went with a new month", 3, {"GONE", "11-30-2026", 70, false}, 4, 0},
        {"a caller never found nor added", 3, {"", "", 70, false}, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerTable table = file_with(c.players_in_file);
        // A copy from before the change, so that each entry other than the changed one can be
        // compared with its own earlier line; a count alone would miss a record that was
        // overwritten or moved.
        const PlayerTable before = table;
        records::apply_visit(table, c.current, c.current.name, today);
        EXPECT_EQ(table.record_count, c.record_count);
        for (int n = 1; n <= table.record_count; ++n) {
            const std::string line = records::record_line(table.entry(n));
            if (n == c.changed_entry) {
                EXPECT_EQ(line, quoted(c.current.name, today, " 70"));
            } else {
                EXPECT_EQ(line, records::record_line(before.entry(n))) << "entry " << n;
            }
        }
    }
}

class SaveVisit : public RecordsTest {};

// A record edited by hand may hold what the door would never write, a line end inside the quotes among
// them; another caller's save must leave it as it was. Only the caller's own name is cleaned.
TEST_F(SaveVisit, OtherRecordsAreWrittenBackAsReadAndOnlyTheCallersNameIsCleaned)
{
    // The stored name becomes New 'Guy: the control byte turns into a space and the double quote,
    // which would end the field early in the file, into a single one.
    state.caller_name = "New\x01\"Guy";
    put_champion(quoted("KING", "11-11-2026", " 90000"));
    // The odd bytes sit in all three fields: a line end and an escape sequence in names, a tab in
    // a date, a control byte after an account. A save that cleaned or reparsed any of them would
    // change the expected bytes.
    put_players(quoted("", "12-01-2026", "") + quoted("Bo\r\nb", "12-0\t2-2026", " 50\x01") +
                quoted("\x1b[31mRED", "12-03-2026", " 40"));
    records::read_champion_file(host.door);
    records::read_player_file(host.door);
    // Set by hand as a newcomer, with the name in the form the file will hold. The account of 30
    // is below the 50 and 40 already there, so the new record belongs last and the other two keep
    // their places.
    state.current = CurrentPlayer{records::stored_form(state.caller_name), "", 30, true};
    records::save_visit(host.door);
    EXPECT_EQ(players(), quoted("", "12-01-2026", "") + quoted("Bo\r\nb", "12-0\t2-2026", " 50\x01") +
                             quoted("\x1b[31mRED", "12-03-2026", " 40") + quoted("New 'Guy", today, " 30"));
}

// What a rewrite of a file would change: its inode (a rename put another file there) and its time.
struct FileIdentity {
    // Whole seconds are enough for the time, since start_with dates the files far in the past and
    // any write during the test moves them by much more than one.
    ino_t inode = 0;
    long seconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A failed stat is reported as a test failure and leaves the zeros of info in the result, so a
// file that has vanished also differs from its earlier identity. The word struct is needed because
// the function stat hides the type of that name.
FileIdentity identity_of(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim.tv_sec};
}

// Eleven players in ranking order, so that the eleventh, LOW, is outside both bulletins' top ten; TOP 3's
// line and LOW's as given.
std::string eleven_players(const std::string& top_3, const std::string& low)
{
    // The first record is the header, not a ranked player, although it carries a name and 700.
    std::string bytes = quoted("LAST MONTH", "11-30-2026", " 700") + quoted("TOP 1", "12-01-2026", " 990") +
                        quoted("TOP 2", "12-01-2026", " 980") + top_3;
    // Gives 960 for TOP 4 down to 900 for TOP 10, which leaves 970 as the place for TOP 3 between
    // 980 and 960, and anything below 900 for LOW.
    for (int i = 4; i <= 10; ++i)
        bytes += quoted("TOP " + std::to_string(i), "12-01-2026", " " + std::to_string(1000 - 10 * i));
    return bytes + low;
}

// A case runs start_with, then save_for, then replaced. The first notes each file's identity in
// before and the last compares against it, so nothing else may touch the files in between.
class SaveChanges : public RecordsTest {
protected:
    SaveChanges()
    {
        // Replaces the NONE that RecordsTest set, so that the bulletins are written at all; these
        // names must match the last two of files, which are looked up in the host's folder.
        state.color_bulletin_path = "scores.ans";
        state.mono_bulletin_path = "scores.asc";
    }

    // The folder as a save of the same files left it: both bulletins written for them, every file dated
    // long ago.
    void start_with(const std::string& player_file, const std::string& champion_file)
    {
        put_players(player_file);
        put_champion(champion_file);
        // write_bulletins works from the state, so the table and the champion have to be there
        // before it is called; otherwise the bulletins would not match the data files and the save
        // would rightly replace them.
        state.table = records::parse_player_file(player_file);
        state.all_time = records::parse_champion_file(champion_file);
        records::write_bulletins(host.door);
        // Access and modification time. They are set after the last write and before the
        // identities are taken, since a write would put the current time back.
        const struct timespec long_ago[2] = {{978307200, 0}, {978307200, 0}};
        for (const char* name : files)
            ASSERT_EQ(::utimensat(AT_FDCWD, in_folder(name).c_str(), long_ago, 0), 0) << name;
        for (const char* name : files) before[name] = identity_of(in_folder(name));
    }

    // The files the save put another file in the place of.
    std::vector<std::string> replaced() const
    {
        std::vector<std::string> names;
        // Names come out in the order of files, and the expected lists must keep that order. The
        // at() throws when start_with has not run, instead of comparing with an empty identity.
        for (const char* name : files)
            if (identity_of(in_folder(name)) != before.at(name)) names.push_back(name);
        return names;
    }

    // The visit of a caller found at start-up (their record dated today in memory), then its save.
    void save_for(const std::string& caller, double account)
    {
        // The name comes first because reading the player file looks the caller up and fills
        // state.current; the account comes after, or the reading would overwrite it with the one
        // from the file.
        state.caller_name = caller;
        records::read_champion_file(host.door);
        records::read_player_file(host.door);
        state.current.account = account;
        records::save_visit(host.door);
    }

    static constexpr const char* files[] = {"PEGOLA.dat", "champion.txt", "scores.ans", "scores.asc"};
    std::map<std::string, FileIdentity> before;
};

TEST_F(SaveChanges, OnlyTheFilesWhoseBytesChangeAreReplaced)
{
    using Names = std::vector<std::string>;
    // 5000 is above every account in the cases, so the champion file has no reason to change and
    // must not appear in any list of replaced files.
    const std::string champion_file = quoted("KING", "11-11-2026", " 5000");
    // Each case changes a little more or less of what the files show. LOW, eleventh with 5, gets
    // only a new date; TOP 3 with 970 gets a date that is visible in the colour bulletin; with 995
    // it passes the 990 of TOP 1 and the order changes in both bulletins. In the last case date
    // and account are already what the save would write, so no file is replaced.
    const struct {
        const char* what;
        std::string player_file;
        std::string caller;
        double account;
        std::string player_file_after;
        Names replaced;
    } cases[] = {
        {"the eleventh player comes back: only the date, outside both top tens",
         eleven_players(quoted("TOP 3", "12-01-2026", " 970"), quoted("LOW", "12-01-2026", " 5")),
         "LOW",
         5,
         eleven_players(quoted("TOP 3", "12-01-2026", " 970"), quoted("LOW", "12-23-2026", " 5")),
         {"PEGOLA.dat"}},
        {"a top-ten player comes back and wins nothing: the colour bulletin shows the date",
         eleven_players(quoted("TOP 3", "12-01-2026", " 970"), quoted("LOW", "12-01-2026", " 5")),
         "TOP 3",
         970,
         eleven_players(quoted("TOP 3", "12-23-2026", " 970"), quoted("LOW", "12-01-2026", " 5")),
         {"PEGOLA.dat", "scores.ans"}},
        {"a top-ten player wins and moves up: the plain bulletin too",
         eleven_players(quoted("TOP 3", "12-01-2026", " 970"), quoted("LOW", "12-01-2026", " 5")),
         "TOP 3",
         995,
         quoted("LAST MONTH", "11-30-2026", " 700") + quoted("TOP 3", "12-23-2026", " 995") +
             quoted("TOP 1", "12-01-2026", " 990") + quoted("TOP 2", "12-01-2026", " 980") +
             quoted("TOP 4", "12-01-2026", " 960") + quoted("TOP 5", "12-01-2026", " 950") +
             quoted("TOP 6", "12-01-2026", " 940") + quoted("TOP 7", "12-01-2026", " 930") +
             quoted("TOP 8", "12-01-2026", " 920") + quoted("TOP 9", "12-01-2026", " 910") +
             quoted("TOP 10", "12-01-2026", " 900") + quoted("LOW", "12-01-2026", " 5"),
         {"PEGOLA.dat", "scores.ans", "scores.asc"}},
        {"a player saved today already, nothing won since",
         eleven_players(quoted("TOP 3", "12-23-2026", " 970"), quoted("LOW", "12-01-2026", " 5")),
         "TOP 3",
         970,
         eleven_players(quoted("TOP 3", "12-23-2026", " 970"), quoted("LOW", "12-01-2026", " 5")),
         {}},
    };
    // All cases share one fixture and folder; start_with puts back the files, the table and the
    // identities, so no case depends on the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(c.player_file, champion_file);
        save_for(c.caller, c.account);
        EXPECT_EQ(players(), c.player_file_after);
        EXPECT_EQ(champion(), champion_file);
        EXPECT_EQ(replaced(), c.replaced);
        // Files left alone are checked too: a bulletin that was wrongly skipped would still hold
        // the old text and differ from what the table after the save gives.
        EXPECT_EQ(contents("scores.ans"), records::colour_bulletin_text(state.table, state.all_time));
        EXPECT_EQ(contents("scores.asc"), records::mono_bulletin_text(state.table));
    }
}

TEST_F(SaveChanges, ANewChampionReplacesEveryFile)
{
    // The caller stays first among the players, going from 400 to 600, but passes the champion's
    // 500. That puts the caller's name, today's date and 600 in the champion file as well.
    start_with(quoted("", "12-01-2026", "") + quoted("CALLER", "12-01-2026", " 400") +
                   quoted("OTHER", "12-01-2026", " 300"),
               quoted("KING", "11-11-2026", " 500"));
    save_for("CALLER", 600);
    EXPECT_EQ(players(),
              quoted("", "12-01-2026", "") + quoted("CALLER", today, " 600") + quoted("OTHER", "12-01-2026", " 300"));
    EXPECT_EQ(champion(), quoted("CALLER", today, " 600"));
    EXPECT_EQ(replaced(), (std::vector<std::string>{"PEGOLA.dat", "champion.txt", "scores.ans", "scores.asc"}));
}

// Another node holds the lock (a stuck node, or a process that is no node at all): start-up and a save
// that would change nothing go on without it; only a save that writes waits, and writes once it comes.
TEST_F(SaveChanges, AnotherNodesLockHoldsUpOnlyASaveThatWrites)
{
    const std::string champion_file = quoted("KING", "11-11-2026", " 5000");
    const std::string saved_today = quoted("", "12-01-2026", "") + quoted("CALLER", today, " 970");
    const struct {
        const char* what;
        double account;
        bool writes;
    } cases[] = {
        {"saved today already, nothing won since", 970, false},
        {"won since", 995, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(saved_today, champion_file);
        std::optional<records::DataLock> other_node(std::in_place, host.folder);
        host.clock.waits = 0;
        host.clock.before_wait = [&] { other_node.reset(); };
        EXPECT_EQ(records::check_saves_can_be_made(host.door), "");
        EXPECT_EQ(host.clock.waits, 0) << "start-up only opens the lock file";
        save_for("CALLER", c.account);
        host.clock.before_wait = nullptr;
        EXPECT_EQ(host.clock.waits > 0, c.writes);
        EXPECT_EQ(players(), quoted("", "12-01-2026", "") + quoted("CALLER", today, c.writes ? " 995" : " 970"));
        const std::vector<std::string> written = {"PEGOLA.dat", "scores.ans", "scores.asc"};
        EXPECT_EQ(replaced(), c.writes ? written : std::vector<std::string>{});
    }
}

// Admitted while there was room; by the save, other nodes had filled the table: the rule of 50.
TEST_F(SaveChanges, ANewcomerWhoFindsTheTableFullAtTheSaveChangesNoFile)
{
    // The header and 50 players with accounts from 99 down to 50, which is as many records as the
    // table takes.
    std::string full = quoted("", "12-01-2026", "");
    for (int i = 1; i <= 50; ++i) full += quoted("P" + std::to_string(i), "12-01-2026", " " + std::to_string(100 - i));
    start_with(full, quoted("KING", "11-11-2026", " 500"));
    state.caller_name = "NEWCOMER";
    // 300 would rank first if the record were let in, so a save that dropped the lowest player to
    // make room would show at once. It stays below the champion's 500, so that file has no cause
    // to change either.
    state.current = CurrentPlayer{"NEWCOMER", "", 300, true};
    records::save_visit(host.door);
    EXPECT_EQ(players(), full);
    EXPECT_EQ(replaced(), std::vector<std::string>{});
    EXPECT_EQ(state.table.record_count, 51) << "the scores screen shows the table as the file holds it";
}

// A restart queues every node at the lock at once, and the first saves fill the table. A newcomer admitted
// while there was room, still queued when another node's save takes the last place, leaves the queue without
// a turn at the lock and changes no file; one whose save is still needed after the other's waits its turn.
TEST_F(SaveChanges, AQueuedSaveThatAnotherNodesMakesNeedlessLeavesTheQueue)
{
    using namespace std::chrono_literals;
    const std::string champion_file = quoted("KING", "11-11-2026", " 5000");
    const auto players_file = [](int players) {
        std::string bytes = quoted("", "12-01-2026", "");
        for (int i = 1; i <= players; ++i)
            bytes += quoted("P" + std::to_string(i), "12-01-2026", " " + std::to_string(1000 - i));
        return bytes;
    };
    const struct {
        const char* what;
        int players_after_other_save;
        bool still_needed;
    } cases[] = {
        {"the other node takes the last place", 50, false},
        {"the other node leaves a place", 49, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_with(players_file(48), champion_file);
        state.caller_name = "NEWCOMER";
        state.current = CurrentPlayer{"NEWCOMER", "", 300, true};
        std::optional<records::DataLock> other_node(std::in_place, host.folder);
        const auto began = std::chrono::steady_clock::now();
        bool other_saved = false;
        host.clock.before_wait = [&] {
            std::this_thread::sleep_for(1ms);
            if (!other_saved) {
                // The other node's save, under its lock: the player file and the bulletins made for it.
                other_saved = true;
                const PlayerTable table = records::parse_player_file(players_file(c.players_after_other_save));
                const PlayerRecord all_time = records::parse_champion_file(champion_file);
                put_players(players_file(c.players_after_other_save));
                put("scores.ans", records::colour_bulletin_text(table, all_time));
                put("scores.asc", records::mono_bulletin_text(table));
                for (const char* name : files) before[name] = identity_of(in_folder(name));
            } else if (std::chrono::steady_clock::now() - began > (c.still_needed ? 200ms : 10s)) {
                other_node.reset(); // a save still waiting by then has stayed in the queue
            }
        };
        records::save_visit(host.door);
        host.clock.before_wait = nullptr;
        EXPECT_TRUE(other_saved) << "the save waited for the lock";
        if (c.still_needed) {
            EXPECT_FALSE(other_node) << "the save went on before its turn";
            EXPECT_EQ(players(), players_file(49) + quoted("NEWCOMER", today, " 300"));
            EXPECT_EQ(replaced(), std::vector<std::string>{"PEGOLA.dat"}) << "the newcomer is not in the top ten";
        } else {
            EXPECT_TRUE(other_node) << "the save stayed queued for a turn it did not need";
            EXPECT_EQ(players(), players_file(50));
            EXPECT_EQ(replaced(), std::vector<std::string>{});
            EXPECT_EQ(state.table.record_count, 51) << "the scores screen shows the table as the file holds it";
        }
    }
}

// Looking at the files while another node rewrites them would mix two saves; two nodes that only look may
// do so together.
TEST(DataLock, ASharedLookExcludesOnlyAWriterAndAWriterExcludesEveryOne)
{
    FakeHost host;
    const std::filesystem::path lock_file = host.folder / records::data_lock_name;
    const struct {
        records::DataLock::Kind held;
        bool another_look_may;
        bool another_writer_may;
    } cases[] = {
        {records::DataLock::Kind::shared, true, false},
        {records::DataLock::Kind::exclusive, false, false},
    };
    for (const auto& c : cases) {
        records::DataLock lock(host.folder, c.held);
        // flock belongs to the open file description, so a second open of the same file conflicts
        // with the first even inside one process, just as another node would. There is no O_CREAT:
        // the lock taken above must have made the file.
        core::Descriptor other(::open(lock_file.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(other.is_open());
        // LOCK_NB makes a conflict fail at once; without it the test would wait for a lock that it
        // holds itself.
        const bool look = ::flock(other.get(), LOCK_SH | LOCK_NB) == 0;
        EXPECT_EQ(look, c.another_look_may);
        // Given back so that the writer's attempt starts from no lock instead of converting a
        // shared one.
        if (look) ::flock(other.get(), LOCK_UN);
        EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB) == 0, c.another_writer_may);
    }
}

// Another node holds the lock for long: the visit's wait for it still takes F10, the hang-up and the minutes.
TEST(DataLock, AVisitWaitingForTheLockTakesItsEvents)
{
    // The length is given because the first byte is zero; built from the literal alone, the string
    // would be empty.
    const std::string f10("\0\x44", 2);
    struct Case {
        const char* what;
        bool sysop_presses_f10; // or the BBS hangs up
        ExitReason ending;
    };
    const Case cases[] = {
        {"F10", true, ExitReason::sysop_key},
        {"a hang-up", false, ExitReason::carrier_lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.door.state.minutes_left = 60;
        terminal::arm_events(host.door);
        // Held until the end of the round, so visit_lock cannot succeed and can be left only by an
        // event.
        records::DataLock other_node(host.folder);
        // Each pause is longer than a minute and so takes one from minutes_left, 60 to 58, before
        // the key or the hang-up arrives.
        host.pause_for(std::chrono::seconds(61));
        host.pause_for(std::chrono::seconds(61));
        if (c.sysop_presses_f10) host.sysop_types(f10);
        else host.bbs_hangs_up();
        // Stays empty if visit_lock returns normally, so the comparison below fails in that case
        // instead of passing unnoticed.
        std::optional<ExitReason> ended;
        try {
            records::DataLock lock = records::visit_lock(host.door);
        } catch (const VisitEnded&) {
            ended = host.door.state.exit_reason;
        }
        EXPECT_EQ(ended, c.ending);
        EXPECT_EQ(host.door.state.minutes_left, 58) << "two ticks came while it waited";
    }
}

// A lock that nobody lets go: the visit's wait ends by itself, and soon after the BBS hangs up (whose
// SIGKILL would follow), with a failure that says what was not saved, so the sysop can mend it by hand.
// A queue that moves (other nodes taking their turns, as in a restart) is waited for after the hang-up.
TEST(DataLock, AVisitsWaitEndsByItselfAndSoonAfterAHangUpSayingWhatWasNotSaved)
{
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        bool bbs_hangs_up;
        std::chrono::milliseconds others_take_turns; // after the hang-up, marking each turn in the lock file
        records::LockPatience patience;
        std::chrono::milliseconds at_least;
        std::string says;
    } cases[] = {
        {"nothing happens", false, 0ms, {300ms, 100ms}, 300ms, "for 1 s: gave up waiting"},
        {"the BBS hangs up", true, 0ms, {60s, 100ms}, 100ms, "after the hang-up"},
        {"the BBS hangs up while other nodes take turns", true, 500ms, {60s, 100ms}, 500ms, "after the hang-up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.door.state.current = CurrentPlayer{"ANN LEE", "12-01-2026", 1500, false};
        terminal::arm_events(host.door);
        records::DataLock other_node(host.folder);
        core::Descriptor marks(::open((host.folder / "PEGOLA.lck").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(marks.is_open());
        if (c.bbs_hangs_up) {
            host.hangup = true;
            EXPECT_THROW(records::visit_lock(host.door, c.patience), VisitEnded);
            EXPECT_EQ(host.door.state.exit_reason, ExitReason::carrier_lost);
        }
        const auto began = std::chrono::steady_clock::now();
        long turn = 0;
        host.clock.before_wait = [&] {
            std::this_thread::sleep_for(1ms);
            if (std::chrono::steady_clock::now() - began >= c.others_take_turns) return;
            ++turn;
            ASSERT_EQ(::pwrite(marks.get(), &turn, sizeof turn, 0), static_cast<ssize_t>(sizeof turn));
        };
        try {
            records::visit_lock(host.door, c.patience);
            ADD_FAILURE() << "the lock was taken while another node held it";
        } catch (const records::LockWaitOver& over) {
            const auto waited = std::chrono::steady_clock::now() - began;
            EXPECT_GE(waited, c.at_least);
            EXPECT_LT(waited, 30s);
            EXPECT_EQ(over.code(), 70);
            EXPECT_NE(over.detail().find("PEGOLA.lck"), std::string::npos) << over.detail();
            EXPECT_NE(over.detail().find(c.says), std::string::npos) << over.detail();
            EXPECT_NE(over.detail().find("the visit of ANN LEE ($1,500) was not saved"), std::string::npos)
                << over.detail();
        }
    }
}

// Whoever can open the lock file can hold up every save: the door makes it for the folder's owner and its
// group alone whatever the umask (a web server in the group may still read the scores under it), and says
// so of one that other users may open.
TEST(DataLock, TheLockFileIsTheFoldersOwnerAndGroupsAloneAndOneOpenToOthersIsSaid)
{
    const bool root = ::geteuid() == 0;
    for (mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE(mask);
        FakeHost host;
        // Root makes it for the folder's owner; anyone else for the folder's group, which is their own here.
        if (root) { ASSERT_EQ(::chown(host.folder.c_str(), 4242, 4243), 0); }
        const mode_t before = ::umask(mask);
        const std::string note = records::open_visit_lock_file(host.door);
        ::umask(before);
        EXPECT_EQ(note, "");
        struct stat folder {};
        struct stat lock {};
        ASSERT_EQ(::stat(host.folder.c_str(), &folder), 0);
        ASSERT_EQ(::stat((host.folder / "PEGOLA.lck").c_str(), &lock), 0);
        EXPECT_EQ(lock.st_mode & 07777, 0660u);
        EXPECT_EQ(lock.st_gid, folder.st_gid);
        EXPECT_EQ(lock.st_uid, folder.st_uid);
    }
    const struct {
        mode_t mode;
        gid_t group; // 0: the folder's
        std::string says;
    } found[] = {
        {0644, 0, "its mode 0644 lets every user open it"},
        {0606, 0, "its mode 0606 lets every user open it"},
        {0660, 0, ""},
        {0600, 0, ""},
        {0640, 4299, "its group (4299) is not the folder's"},
    };
    for (const auto& f : found) {
        SCOPED_TRACE(f.mode);
        if (f.group != 0 && !root) continue; // giving a file away takes root
        FakeHost host;
        const std::filesystem::path lock = host.folder / "PEGOLA.lck";
        write_file(lock, "");
        ASSERT_EQ(::chmod(lock.c_str(), f.mode), 0);
        if (f.group != 0) { ASSERT_EQ(::chown(lock.c_str(), static_cast<uid_t>(-1), f.group), 0); }
        const std::string note = records::open_visit_lock_file(host.door);
        if (f.says.empty()) {
            EXPECT_EQ(note, "");
        } else {
            EXPECT_NE(note.find("PEGOLA.lck is open to users outside the folder's owner and group (" + f.says),
                      std::string::npos)
                << note;
            EXPECT_NE(note.find("remove it while no node is in the door"), std::string::npos) << note;
        }
        struct stat kept {};
        ASSERT_EQ(::stat(lock.c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & 07777, f.mode) << "a lock file that is there is only looked at";
    }
}

} // namespace
} // namespace pegola::testing
