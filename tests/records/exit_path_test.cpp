/*
 * Runs finish_visit against a fake host and real files, and checks what a visit's end leaves
 * behind. A typical test writes the player file, lets the door read it, sets an account and an
 * exit reason, and scripts the caller's keys. After finish_visit it compares the data files, the
 * bulletins, the text sent and the return value. Reading comes before the account is set, so
 * memory then differs from disk and a save can be told from no save. The last test stops earlier,
 * at the two entries that set the reason and throw VisitEnded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "door/records/data_lock.h"

#include "door/records/exit_path.h"
#include "door/records/player_file.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

using ExitReason::game_over;

// The first record of the player file stands outside the ranking: saves leave it in front with its
// date unchanged, although its 400 is less than the accounts that follow it in several tests.
std::string header() { return quoted("JOE", "12-01-2026", " 400"); }
// The mark to beat is 25000. Tests that end with 5000 or less expect this text unchanged, while
// 25001, 30000 or 90000 would replace it once a save gets that far.
std::string champion_before() { return quoted("KING", "11-11-2026", " 25000"); }

// Compares whole lines, so leading spaces count, and a prompt has to be given together with the
// answer echoed after it.
bool has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines that follow one another somewhere in the transcript.
bool has_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& run)
{
    return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

// The blank lines at both ends belong to the run, so has_in_order fails if other text touches the
// message.
std::vector<std::string> closing_lines()
{
    return {"", "          Closing the Door and Returning to THE BOARD", "          Please Wait...", ""};
}

class ExitPath : public RecordsTest {
protected:
    // The bulletin names are relative, so the files land in the folder where exists() looks. No
    // player file is read here; a test that skips visit() therefore ends a visit whose table was
    // never loaded.
    ExitPath()
    {
        put_champion(champion_before());
        state.color_bulletin_path = "scores.ans";
        state.mono_bulletin_path = "scores.asc";
    }

    // Start-up's reading of both files, then a visit that left the caller with account.
    void visit(const std::string& player_file, double account)
    {
        // Both files must be in place before the reads, and the account comes last: the file still
        // says 500, for example, while the state already holds 5000.
        put_players(player_file);
        records::read_champion_file(host.door);
        records::read_player_file(host.door);
        state.current.account = account;
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(in_folder(name)); }
};

TEST_F(ExitPath, EachReasonSavesOrNotAsItsTableSays)
{
    const struct {
        std::int16_t code;
        bool saves;
    } reasons[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true},
                   {6, true},  {7, true},  {8, true},  {9, true}, {10, false}};
    // ALICE stands ahead of CALLER here. A save with 5000 changes CALLER's amount, date and place,
    // while ALICE keeps her old date, so a saved file can't be mistaken for the untouched one.
    const std::string before =
        header() + quoted("ALICE", "12-20-2026", " 3000") + quoted("CALLER", "12-01-2026", " 500");
    for (const auto& r : reasons) {
        SCOPED_TRACE("exit reason " + std::to_string(r.code));
        const auto reason = static_cast<ExitReason>(r.code);
        // Bulletins, sent text and the close count would carry over from the previous round and
        // make a reason that doesn't save look as if it had.
        std::filesystem::remove(in_folder("scores.ans"));
        std::filesystem::remove(in_folder("scores.asc"));
        host.line.sent.clear();
        host.line.closes = 0;
        visit(before, 5000);
        state.exit_reason = reason;
        // Of these reasons only game_over asks about the scores, so an answer scripted for another
        // one would be left over and script_done() would fail.
        if (reason == game_over) host.caller_types("N");
        EXPECT_EQ(finish_visit(host.door), r.code == 0 ? 1 : 0);

        auto lines = transcript(host.line.sent);
        EXPECT_EQ(has(lines, "                    Updating Records..."), r.saves);
        EXPECT_EQ(players(), r.saves
                                 ? header() + quoted("CALLER", today, " 5000") + quoted("ALICE", "12-20-2026", " 3000")
                                 : before);
        // Holds for the saving reasons too, because 5000 doesn't reach the 25000 on record.
        EXPECT_EQ(champion(), champion_before());
        EXPECT_EQ(exists("scores.ans"), r.saves);
        EXPECT_EQ(exists("scores.asc"), r.saves);
        EXPECT_EQ(has(lines, "Do you wish to see the score's (Y) / N : N"), reason == game_over);
        EXPECT_TRUE(has_in_order(lines, closing_lines()));
        EXPECT_EQ(host.line.closes, 1);
        EXPECT_TRUE(host.script_done());
    }
}

TEST_F(ExitPath, TheAllTimeRecordChangesOnlyWhenStrictlyBeaten)
{
    // 25000 equals the record and leaves KING in place; 25001 is the smallest whole amount that
    // replaces him.
    for (double account : {25000.0, 25001.0}) {
        SCOPED_TRACE(account);
        put_champion(champion_before());
        visit(header() + quoted("CALLER", "12-01-2026", " 500"), account);
        state.exit_reason = ExitReason::menu_return;
        finish_visit(host.door);
        EXPECT_EQ(champion(), account > 25000 ? quoted("CALLER", today, " 25001") : champion_before());
    }
}

TEST_F(ExitPath, TheSaveRemovesTheTemporariesOfADoorKilledWhileSaving)
{
    // An abandoned temporary is named with a dot, the data file's name, a dot, digits and .tmp.
    // Each name in the second list breaks one part of that: no number, a letter in the number, no
    // leading dot, something after .tmp, or a file that isn't one of the two data files.
    const std::vector<std::string> abandoned = {".PEGOLA.dat.3401114182.tmp", ".champion.txt.7.tmp"};
    const std::vector<std::string> others = {".PEGOLA.dat.tmp",       ".PEGOLA.dat.12x.tmp", "PEGOLA.dat.1.tmp",
                                             ".PEGOLA.dat.1.tmp.bak", ".mono.txt.55.tmp",    "notes.tmp"};
    for (const auto& name : abandoned) put(name, "\"HALF");
    for (const auto& name : others) put(name, "kept");
    // The account equals the stored 500, so the new date alone shows that the save took place.
    visit(header() + quoted("CALLER", "12-01-2026", " 500"), 500);
    state.exit_reason = ExitReason::menu_return;
    EXPECT_EQ(finish_visit(host.door), 0);
    EXPECT_EQ(players(), header() + quoted("CALLER", today, " 500"));
    for (const auto& name : abandoned) EXPECT_FALSE(exists(name)) << name;
    for (const auto& name : others) EXPECT_EQ(contents(name), "kept") << name;
}

// Another node's save waits while this one holds the data lock: nothing that can itself wait (a send
// to a caller who may hold output, a pause, a prompt) happens meanwhile.
TEST_F(ExitPath, NothingIsSentAndNothingWaitedForWhileTheDataLockIsHeld)
{
    const std::filesystem::path lock_file = in_folder(records::data_lock_name);
    int looks = 0, under_lock = 0;
    // flock belongs to the open file description, so a second open conflicts with the door's own
    // lock even within one process. LOCK_NB turns that conflict into a count instead of a
    // deadlock. A lock won here must go when other is closed, or the door's next save would wait
    // for it. O_CREAT covers a look that comes before the lock file exists.
    auto look = [&] {
        ++looks;
        core::Descriptor other(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(other.is_open());
        if (::flock(other.get(), LOCK_EX | LOCK_NB) != 0) ++under_lock;
    };
    // With 400 CALLER drops from 500 to below OTHER's 450, so a lower result replaces the higher
    // one and the order changes. With 30000 the champion's 25000 is beaten as well.
    const struct {
        double account;
        std::string player_file;
    } cases[] = {
        {400, header() + quoted("OTHER", "12-02-2026", " 450") + quoted("CALLER", today, " 400")},
        // A new all-time record: every file is written.
        {30000, header() + quoted("CALLER", today, " 30000") + quoted("OTHER", "12-02-2026", " 450")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        looks = under_lock = 0;
        visit(header() + quoted("CALLER", "12-01-2026", " 500") + quoted("OTHER", "12-02-2026", " 450"), c.account);
        state.exit_reason = game_over;
        // Y asks for the scores, and the Enter after it ends the wait on the scores screen.
        host.caller_types("Y");
        host.caller_types("\r");
        host.line.before_send = look;
        host.clock.before_wait = look;
        EXPECT_EQ(finish_visit(host.door), 0);
        // The hooks refer to locals of this test, while host belongs to the fixture and outlives
        // them, so they are taken off before the test returns.
        host.line.before_send = nullptr;
        host.clock.before_wait = nullptr;
        EXPECT_TRUE(host.script_done());
        EXPECT_EQ(players(), c.player_file);
        // Without this a hook that never ran would leave under_lock at 0 and the test would pass
        // without checking anything.
        EXPECT_GT(looks, 10) << "the exit path sent its lines and waited for the answers";
        EXPECT_EQ(under_lock, 0);
    }
}

// On a line that gathers what the door sends until its next wait, the message still leaves before the save
// it announces, and the sysop's console draws it then too: a slow disk must not leave both screens blank.
TEST_F(ExitPath, UpdatingRecordsReachesBothScreensBeforeTheFilesAreReplaced)
{
    const std::string before = header() + quoted("CALLER", "12-01-2026", " 500");
    visit(before, 900);
    state.exit_reason = game_over;
    host.caller_types("N");
    host.line.gathers = true;
    std::optional<std::string> players_when_seen;
    bool sysop_saw_it = false;
    // Acts once, at the first redraw after the message has reached the line. The player file is
    // copied at that moment, and the sysop's grid is searched in the same call, so both screens
    // must have the message while the old file is still there.
    host.sysop_terminal.on_present = [&](const terminal::ScreenGrid& grid) {
        if (players_when_seen || host.line.sent.find("Updating Records...") == std::string::npos) return;
        players_when_seen = players();
        for (int row = 1; row <= terminal::screen_rows; ++row)
            if (grid_row(grid, row).find("Updating Records...") != std::string::npos) sysop_saw_it = true;
    };
    EXPECT_EQ(finish_visit(host.door), 0);
    host.sysop_terminal.on_present = nullptr;
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(players_when_seen) << "the message never reached the caller";
    EXPECT_EQ(*players_when_seen, before) << "the message left only after the player file was replaced";
    EXPECT_TRUE(sysop_saw_it);
    EXPECT_EQ(players(), header() + quoted("CALLER", today, " 900"));
}

TEST_F(ExitPath, AfterAGameNSaysGoodbyeAndAnyOtherAnswerShowsTheScores)
{
    // Enter alone and an unknown key such as X both count as yes. Those rounds need a second key
    // to leave the scores screen.
    const struct {
        const char* answer;
        bool scores;
    } answers[] = {{"N", false}, {"n", false}, {"\r", true}, {"Y", true}, {"X", true}};
    for (const auto& a : answers) {
        SCOPED_TRACE(std::string("answer [") + a.answer + "]");
        host.line.sent.clear();
        visit(header() + quoted("CALLER", "12-01-2026", " 500"), 800);
        state.exit_reason = game_over;
        host.caller_types(a.answer);
        if (a.scores) host.caller_types("\r");
        EXPECT_EQ(finish_visit(host.door), 0);
        EXPECT_TRUE(host.script_done());
        auto lines = transcript(host.line.sent);
        EXPECT_EQ(has(lines, "                             PEGOLA SCORES"), a.scores);
        EXPECT_EQ(has_in_order(lines, {"", "See you tomorrow...", "", ""}), !a.scores);
        EXPECT_TRUE(has_in_order(lines, closing_lines()));
    }
}

TEST_F(ExitPath, TheSavedScoresScreenShowsThisVisitsResult)
{
    // ALICE leads in the file as it was read, so CALLER in first place at 4000 proves that the
    // screen shows the ranking after the save.
    visit(header() + quoted("ALICE", "12-20-2026", " 3000") + quoted("CALLER", "12-01-2026", " 500"), 4000);
    state.exit_reason = game_over;
    host.caller_types("\r");
    host.caller_types("\r");
    finish_visit(host.door);
    auto lines = transcript(host.line.sent);
    auto title = std::find(lines.begin(), lines.end(), "                             PEGOLA SCORES");
    // Guards title[3] and title[4]. If the heading is missing, find returns the end and the
    // distance is 0. The ranking starts with the file's second record; JOE doesn't appear in it.
    ASSERT_GE(std::distance(title, lines.end()), 5);
    EXPECT_EQ(title[3], " 1. CALLER                             $4,000        12-23-2026");
    EXPECT_EQ(title[4], " 2. ALICE                              $3,000        12-20-2026");
}

// Interrupted at the scores question after the save, the exit path runs again for the new reason;
// saving once more must not add the new player a second time.
TEST_F(ExitPath, AnInterruptionAfterTheSaveEndsTheVisitWithTheRecordSavedOnce)
{
    const struct {
        const char* what;
        ExitReason final_reason;
    } interruptions[] = {{"hang-up", ExitReason::carrier_lost},
                         {"F10", ExitReason::sysop_key},
                         {"three idle minutes", ExitReason::inactivity}};
    for (const auto& i : interruptions) {
        SCOPED_TRACE(i.what);
        // A new host for each round keeps one interruption's keys, clock and closed line out of
        // the next, while the shared folder lets players() see the result.
        FakeHost fresh;
        fresh.door.work_dir = host.folder;
        auto& s = fresh.door.state;
        terminal::set_colour_mode(s);
        s = state;
        put_players(header());
        records::read_champion_file(fresh.door);
        records::read_player_file(fresh.door);
        // What admission does for a new player.
        s.current.name = "NEWBIE";
        s.current.added_this_visit = true;
        // The count is raised first: after reading the header alone it is 1, so NEWBIE becomes
        // entry 2.
        s.table.entry(++s.table.record_count) = PlayerRecord{"NEWBIE", today, " 0"};
        s.current.account = 1010;
        s.exit_reason = game_over;
        terminal::arm_events(fresh.door);
        if (i.final_reason == ExitReason::carrier_lost) fresh.caller_hangs_up();
        // The length is given because the key starts with a zero byte, at which a plain C string
        // would end and leave nothing typed.
        if (i.final_reason == ExitReason::sysop_key) fresh.sysop_types(std::string("\0\x44", 2));
        if (i.final_reason == ExitReason::inactivity)
            for (int minute = 0; minute < 3; ++minute) fresh.pause_for(std::chrono::seconds(61));

        EXPECT_EQ(finish_visit(fresh.door), 0);
        EXPECT_EQ(s.exit_reason, i.final_reason);
        EXPECT_EQ(players(), header() + quoted("NEWBIE", today, " 1010"));
        EXPECT_EQ(fresh.line.closes, 1);
        // The text is 10 spaces and 14 characters, hence columns 1 to 24. The cursor rests two
        // rows below it, past the blank closing line.
        EXPECT_EQ(grid_text(fresh.sysop_screen(), fresh.console.cursor_row() - 2, 1, 24), "          Please Wait...");
    }
}

TEST_F(ExitPath, AFailedBulletinEndsTheVisitAfterTheDataFilesWithoutTheRest)
{
    // The folder doesn't exist, so the colour bulletin fails. By then both data files hold 30000,
    // but the mono bulletin, which comes later, is never written. No key is scripted because the
    // scores question isn't reached.
    state.color_bulletin_path = "no/such/folder/scores.ans";
    visit(header() + quoted("CALLER", "12-01-2026", " 500"), 30000);
    state.exit_reason = game_over;
    EXPECT_EQ(finish_visit(host.door), 1);
    EXPECT_EQ(state.exit_reason, ExitReason::failure);
    EXPECT_EQ(players(), header() + quoted("CALLER", today, " 30000"));
    EXPECT_EQ(champion(), quoted("CALLER", today, " 30000"));
    EXPECT_FALSE(exists("scores.asc"));
    auto lines = transcript(host.line.sent);
    EXPECT_FALSE(has(lines, "Do you wish to see the score's (Y) / N : "));
    EXPECT_TRUE(has_in_order(lines, {"Please notify SYSOP, Program failure in PEGOLA", "Error  76"}));
    EXPECT_FALSE(has(lines, "File not found")) << "a missing folder is a path failure, not a missing file";
    EXPECT_TRUE(has_in_order(lines, closing_lines()));
    EXPECT_EQ(contents("PEGOLA.Err"), "PEGOLA ERROR 76 on 12-23-2026 at 14:30:00\r\n");
}

TEST_F(ExitPath, DataFilesThatCannotBeReadAgainAreLeftAsTheyAre)
{
    std::string too_many = header();
    // With the header this makes 52 records, one player above the limit of 50.
    for (int i = 0; i < 51; ++i) too_many += quoted("P" + std::to_string(i), "12-01-2026", " 1");
    const struct {
        const char* what;
        std::string player_file; // empty: removed before the exit
        std::int16_t code;
    } cases[] = {{"removed", "", failure::file_not_found},
                 {"more than 50 players", too_many, failure::index_out_of_range},
                 {"cut short", "\"JOE\",\"12-01", failure::input_past_end}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.line.sent.clear();
        // The visit starts from a good file, which is then spoiled, so the failure comes from the
        // save's own reading. 90000 would beat the champion; his unchanged file shows that nothing
        // is written once that reading fails.
        visit(header() + quoted("CALLER", "12-01-2026", " 500"), 90000);
        if (c.player_file.empty()) std::filesystem::remove(in_folder("PEGOLA.dat"));
        else put_players(c.player_file);
        state.exit_reason = ExitReason::menu_return;
        EXPECT_EQ(finish_visit(host.door), 1);
        EXPECT_TRUE(has(transcript(host.line.sent), "Error  " + std::to_string(c.code)));
        if (c.player_file.empty()) {
            EXPECT_FALSE(exists("PEGOLA.dat"));
        } else {
            EXPECT_EQ(players(), c.player_file);
        }
        EXPECT_EQ(champion(), champion_before());
        EXPECT_FALSE(exists("scores.ans"));
    }
}

TEST_F(ExitPath, ASavingReasonBeforeThePlayerFileWasReadSavesNothing)
{
    const std::string before = header() + quoted("CALLER", "12-01-2026", " 500");
    // The file is written but not read into the state. It has to exist, so that its staying
    // unchanged shows that the save was skipped.
    put_players(before);
    state.exit_reason = ExitReason::time_limit;
    EXPECT_EQ(finish_visit(host.door), 0);
    EXPECT_EQ(players(), before);
    EXPECT_FALSE(exists("scores.ans"));
    auto lines = transcript(host.line.sent);
    EXPECT_FALSE(has(lines, "                    Updating Records..."));
    EXPECT_TRUE(has_in_order(lines, closing_lines()));
}

TEST_F(ExitPath, BulletinsAreSkippedOnlyForTheLocalCommandLine)
{
    for (bool local_command_line : {true, false}) {
        SCOPED_TRACE(local_command_line ? "LOCAL" : "a drop file that marks the caller local");
        std::filesystem::remove(in_folder("scores.ans"));
        host.line.closes = 0;
        // Both values mean a visit without a line, with nothing sent or closed; they differ in
        // whether the bulletins are written.
        state.started_as = local_command_line ? StartedAs::local : StartedAs::local_caller;
        visit(header() + quoted("CALLER", "12-01-2026", " 500"), 600);
        state.exit_reason = ExitReason::menu_return;
        EXPECT_EQ(finish_visit(host.door), 0);
        EXPECT_EQ(players(), header() + quoted("CALLER", today, " 600"));
        EXPECT_EQ(exists("scores.ans"), !local_command_line);
        EXPECT_EQ(host.line.closes, 0) << "a local visit has no line to close";
        EXPECT_TRUE(host.line.sent.empty());
    }
}

// A lost carrier leaves the caller's visit the line visit it was: saved with its bulletins like any other, the
// line closed once by the carrier watch and never written to again. A caller the drop file puts at the console
// has no carrier to lose, whatever the line says.
TEST_F(ExitPath, ALostCarrierEndsALineVisitAndALocalCallerHasNoneToLose)
{
    const struct {
        const char* what;
        StartedAs started_as;
        ExitReason reason;
        Carrier carrier;
        int closes;
    } cases[] = {
        {"a caller on a line who hangs up", StartedAs::line, ExitReason::carrier_lost, Carrier::lost, 1},
        {"a local caller on a line without carrier", StartedAs::local_caller, ExitReason::menu_return, Carrier::present,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost fresh;
        fresh.door.work_dir = host.folder;
        auto& s = fresh.door.state;
        s = state;
        s.started_as = c.started_as;
        std::filesystem::remove(in_folder("scores.ans"));
        put_players(header() + quoted("CALLER", "12-01-2026", " 500"));
        records::read_champion_file(fresh.door);
        records::read_player_file(fresh.door);
        s.current.account = 600;
        terminal::arm_events(fresh.door);
        fresh.caller_hangs_up();
        fresh.sysop_types("4");
        try {
            // On the line visit the lost carrier throws with the reason already set, so the
            // assignment below is skipped. The local caller gets the 4 typed at the console,
            // without which this call would have nothing to return.
            terminal::read_input(fresh.door);
            s.exit_reason = ExitReason::menu_return;
        } catch (const VisitEnded&) {
        }
        EXPECT_EQ(s.exit_reason, c.reason);
        EXPECT_EQ(s.carrier, c.carrier);
        const std::string sent_before_exit = fresh.line.sent;

        EXPECT_EQ(finish_visit(fresh.door), 0);
        EXPECT_EQ(players(), header() + quoted("CALLER", today, " 600"));
        EXPECT_TRUE(exists("scores.ans")) << "only a LOCAL run goes without bulletins";
        EXPECT_EQ(fresh.line.closes, c.closes);
        EXPECT_EQ(fresh.line.sent, sent_before_exit) << "the closing lines go to the sysop only";
        EXPECT_EQ(grid_text(fresh.sysop_screen(), fresh.console.cursor_row() - 2, 1, 24), "          Please Wait...");
    }
}

TEST_F(ExitPath, TheCallersOtherRecordsInAnotherCaseAreDatedButOnlyTheFirstExactOneUpdated)
{
    state.caller_name = "Caller";
    // The read leaves the name as spelled in a later record, not the first match CALLER. The save
    // then gives 300 to the first record spelled exactly "caller", which had 200; the other two
    // keep 500 and 100 but get today's date.
    visit(header() + quoted("CALLER", "12-01-2026", " 500") + quoted("caller", "12-02-2026", " 200") +
              quoted("caller", "12-03-2026", " 100"),
          300);
    EXPECT_EQ(state.current.name, "caller");
    state.exit_reason = ExitReason::menu_return;
    finish_visit(host.door);
    EXPECT_EQ(players(), header() + quoted("CALLER", today, " 500") + quoted("caller", today, " 300") +
                             quoted("caller", today, " 100"));
}

TEST_F(ExitPath, TheTwoEntriesTidyTheScreenAndEndTheVisit)
{
    // The entries set the reason and throw; they don't save or close anything themselves, which is
    // left to finish_visit.
    EXPECT_THROW(records::leave_from_game(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, game_over);
    EXPECT_EQ(host.caller_screen().clears(), 1);

    EXPECT_THROW(records::leave_after_declining_ansi(host.door), VisitEnded);
    EXPECT_EQ(state.exit_reason, ExitReason::declined_ansi);
    CallerScreen screen = latest_screen(host);
    EXPECT_EQ(screen.text(1, 1, 31), "                    You Quit...");
    // Column 21 holds the first visible letter, after 20 spaces.
    EXPECT_EQ(screen.colour(1, 21), terminal::Attribute::of(12, 0));
    EXPECT_EQ(screen.cursor_row(), 2);
}

} // namespace
} // namespace pegola::testing
