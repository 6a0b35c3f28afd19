/*
 * Drives whole visits through run_visit against a fake host and checks what each visit leaves
 * behind. Each test writes the configuration, the drop file and the player file into a folder,
 * queues the caller's pause and keys, and then lets the visit run to its end. Afterwards it looks
 * at the exit reason, the bytes sent to the caller, the rendered screens and the files on disk.
 * The first test makes a step inside the visit throw; the second sends several callers in turn to
 * one player file, which is the only thing meant to carry over between them.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "door/base/visit_end.h"
#include "door/control/visit.h"
#include "tests/support/caller_screen.h"
#include "tests/support/fake_host.h"

namespace pegola::control {
namespace {

using testing::read_file;
using testing::write_file;

// A random source whose first draw (the empty hole of the first play) throws what the case gives, as a
// step deep in the visit would when memory runs out or a library finds something it did not expect.
class ThrowingRandom final : public RandomSource {
public:
    explicit ThrowingRandom(std::function<void()> raise) : raise_(std::move(raise)) {}
    double next_unit() override
    {
        raise_();
        // Every raise in the table throws, so this value is never handed out; it only satisfies
        // the return type.
        return 0.5;
    }

private:
    std::function<void()> raise_;
};

TEST(UnexpectedExceptions, AreFailuresReportedLoggedAndEndedThroughTheExitPath)
{
    // The first three exceptions have codes of their own and the last two share 51. The thrown int
    // does not derive from std::exception, so a handler for that class alone would let it through.
    const struct {
        const char* what;
        std::function<void()> raise;
        int code;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, 7},
        {"a string past its greatest size", [] { throw std::length_error("basic_string::_M_create"); }, 14},
        {"an index out of range", [] { throw std::out_of_range("array::at"); }, 9},
        {"any other library exception", [] { throw std::runtime_error("surprise"); }, 51},
        {"something that is no exception class", [] { throw 42; }, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeHost host;
        ThrowingRandom random(c.raise);
        // The door is put together by hand from the host's parts, where the second test uses
        // host.door, because the throwing random source has to take the place of the usual one.
        Door door(host.line, host.console, host.clock, random);
        door.work_dir = host.folder;
        // Kept in a variable because the file must hold exactly these bytes again at the end.
        const std::string players = "\"\",\"12-01-2026\",\"\"\r\n";
        write_file(host.folder / "PEGOLA.dat", players);
        write_file(host.folder / "champion.txt", "\"\",\"\",\"\"\r\n");
        write_file(host.folder / "Pegola.cfg", "Test BBS\r\nAnn\r\nLee\r\n" + (host.folder / "Door.sys").string() +
                                                   "\r\nNONE\r\nNONE\r\n30\r\nU\r\n");
        std::string door_sys;
        for (int n = 1; n <= 20; ++n)
            door_sys += std::string(n == 1    ? "COM1:"
                                    : n == 10 ? "JANE ROE"
                                    : n == 19 ? "60"
                                    : n == 20 ? "GR"
                                              : "") +
                        "\r\n";
        write_file(host.folder / "Door.sys", door_sys);
        write_file(host.folder / "board.txt", "GAP\r\n");
        host.pause_for(std::chrono::seconds(5)); // the RIP probe's pause passes without a reply
        for (const char* key : {"\r", "\r", "\r", "1"}) host.caller_types(key); // title, new player, statistics, menu

        // An exception that got out of this call would end the test as failed, so reaching the
        // checks below already shows that the visit caught it.
        const VisitOutcome outcome = run_visit(door, (host.folder / "Pegola.cfg").string());

        EXPECT_EQ(outcome.status, exit_status::failure_logged);
        EXPECT_EQ(door.state.exit_reason, ExitReason::failure);
        const std::string code = std::to_string(c.code);
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the log begins with the text. For the first case that is "PEGOLA ERROR 7 on
        // 12-23-2026 at "; the time that follows is left unchecked.
        EXPECT_EQ(read_file(host.folder / "PEGOLA.Err").rfind("PEGOLA ERROR " + code + " on 12-23-2026 at ", 0), 0u);
        const std::string sent = host.line.sent;
        EXPECT_NE(sent.find("Please notify SYSOP, Program failure in PEGOLA"), std::string::npos);
        // The line end belongs to the search, so that a longer number beginning with the same
        // digits does not pass.
        EXPECT_NE(sent.find("Error  " + code + "\r\n"), std::string::npos);
        // This text may stand on any row and in any column, so the rendered screen is searched row
        // by row; one match keeps the flag set.
        bool closing_shown = false;
        const testing::CallerScreen screen = host.caller_screen();
        for (int row = 1; row <= 25; ++row)
            closing_shown |= screen.row(row).find("Closing the Door and Returning to Test BBS") != std::string::npos;
        EXPECT_TRUE(closing_shown) << "the exit path's closing lines";
        // Exactly one: the line is neither left open after the failure nor closed a second time on
        // the way out.
        EXPECT_EQ(host.line.closes, 1);
        EXPECT_EQ(read_file(host.folder / "PEGOLA.dat"), players) << "a failure saves nothing";
    }
}

// One record of the player file as typed out.
std::string record(const std::string& name, const std::string& date, const std::string& account)
{
    // Nothing is escaped here, and the account is taken as typed: the cases give amounts their
    // leading space themselves, as in " 1500".
    return "\"" + name + "\",\"" + date + "\",\"" + account + "\"\r\n";
}

// The escape a name carries for a character code page 437 lacks: its code point in hex between
// bytes AE and AF, so U+0161 becomes AE "161" AF. The character for AE is itself escaped, as
// e("AB"), which is why a caller who types that very sequence gets AE "AB" AF "161" AF and not the
// record it imitates. The digits stay out of the first literal, where they would be read as part
// of the hex escape.
std::string e(const char* hex) { return "\xAE" + std::string(hex) + "\xAF"; }

// One call and what it must show. The shown fields hold one byte for each screen column, while
// drop_file_name may be UTF-8.
struct NameVisit {
    std::string drop_file_name; // the bytes the board writes
    bool new_player;
    std::string shown_name;    // on the statistics screen and the status bar, code page 437
    std::string shown_account; // on the statistics screen
    // On the sysop's status bar, when it is not shown_name: the caller's name in the letter case the board
    // gave it, where the statistics show the record's.
    std::string status_bar_name = {};
};

// What the caller saw on the statistics screen: the rows from the erase before it to the next.
testing::CallerScreen statistics_screen(const std::string& sent)
{
    const std::size_t heading = sent.find("YOUR GAME STATISTICS");
    testing::CallerScreen screen;
    // Without the heading the screen goes back with nothing fed to it, so the row checks fail
    // instead of the search running on.
    if (heading == std::string::npos) return screen;
    const std::size_t start = sent.rfind("\x1b[2J", heading);
    const std::size_t end = sent.find("\x1b[2J", heading);
    // Only this slice is fed, so text from earlier or later screens cannot satisfy a row check.
    // With no later erase, the slice runs to the end of what was sent.
    screen.feed(sent.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return screen;
}

bool shows_row(const testing::CallerScreen& screen, const std::string& text)
{
    std::string row = text;
    // The whole row is compared, padded to 80 columns, so stray text after the expected words
    // counts as a mismatch.
    row.resize(80, ' ');
    for (int n = 1; n <= 25; ++n)
        if (screen.row(n) == row) return true;
    return false;
}

// Visits in turn by callers whose Door.sys names are given, each returning to the BBS from the menu, on one
// player file: who found which record, what each was shown, and what the file holds afterwards.
TEST(NamesFromTheBoard, DistinctNamesAreDistinctRecordsAndOneNameInAnyFormIsOne)
{
    const std::string header = record("", "12-01-2026", "");
    const std::string tomas = "Tom\xA0" + e("161");
    // Records start with this date, and a visit stamps its caller's record with today's. A record
    // still dated before was therefore not touched by any visit.
    const std::string before = "12-05-2026";
    const std::string today = "12-23-2026";
    // The visits of a case run in order on one file. A record that is found keeps its place, and a
    // new one goes to the end: in the first case the two newcomers follow the stored record,
    // though its owner calls last.
    const struct {
        const char* what;
        std::string players; // after the header
        std::vector<NameVisit> visits;
        std::string players_after;
    } cases[] = {
        {"Tom\xC3\xA1\xC5\xA1, Tom\xC3\xA1\xC5\xBE and Tom\xC3\xA1\xC5\x99 are three players",
         record(tomas, before, " 1500"),
         {{"Tom\xC3\xA1\xC5\xBE", true, "Tom\xA0" + e("17E"), "$0"},
          {"Tom\xC3\xA1\xC5\x99", true, "Tom\xA0" + e("159"), "$0"},
          {"Tom\xC3\xA1\xC5\xA1", false, tomas, "$1,500"}},
         record(tomas, today, " 1500") + record("Tom\xA0" + e("17E"), today, " 0") +
             record("Tom\xA0" + e("159"), today, " 0")},
        {"Zo\xC3\xAB composed and decomposed is one player",
         "",
         {{"Zo\xC3\xAB", true, "Zo\x89", "$0"}, {"Zoe\xCC\x88", false, "Zo\x89", "$0"}},
         record("Zo\x89", today, " 0")},
        {"a code page 437 name is kept byte for byte, from a DOS board and from a UTF-8 one",
         record("Jos\x82", before, " 1200"),
         {{"Jos\x82", false, "Jos\x82", "$1,200"}, {"JOS\xC3\xA9", false, "Jos\x82", "$1,200", "JOS\x82"}},
         record("Jos\x82", today, " 1200")},
        {"a record an older door saved as UTF-8 is continued and takes the name's form",
         record("Ann", before, " 2000") + record("Tom\xC3\xA1\xC5\xA1", before, " 1500"),
         {{"Tom\xC3\xA1\xC5\xA1", false, tomas, "$1,500"}},
         record("Ann", before, " 2000") + record(tomas, today, " 1500")},
        {"an older door's UTF-8 record, decomposed, is the composed name's, in the letter case it was saved in",
         record("Zoe\xCC\x88", before, " 700") + record("TOM\xC3\xA1\xC5\xA1", before, " 90"),
         {{"Zo\xC3\xAB", false, "Zo\x89", "$700"}, {"Tom\xC3\xA1\xC5\xA1", false, "TOM\xA0" + e("161"), "$90", tomas}},
         record("Zo\x89", today, " 700") + record("TOM\xA0" + e("161"), today, " 90")},
        {"an older door's record of \xC2\xAB as itself is continued",
         record("\xAEZorro\xAF", before, " 300"),
         {{"\xAEZorro\xAF", false, e("AB") + "Zorro\xAF", "$300"}},
         record(e("AB") + "Zorro\xAF", today, " 300")},
        {"the record every Tom\xC3\xA1 shared as Tom\xC3\xA1? is nobody's",
         record("Tom\xA0?", before, " 1500"),
         {{"Tom\xC3\xA1\xC5\xA1", true, tomas, "$0"}},
         record("Tom\xA0?", before, " 1500") + record(tomas, today, " 0")},
        {"an escape typed into a name does not reach the record it spells",
         record(tomas, before, " 1500"),
         {{"Tom\xC3\xA1\xC2\xAB"
           "161\xC2\xBB",
           true, "Tom\xA0" + e("AB") + "161\xAF", "$0"}},
         record(tomas, before, " 1500") + record("Tom\xA0" + e("AB") + "161\xAF", today, " 0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Owns the folder that all visits of a case share. Each visit gets its own host further
        // down, so nothing but the files passes from one caller to the next.
        testing::FakeHost files;
        write_file(files.folder / "PEGOLA.dat", header + c.players);
        write_file(files.folder / "champion.txt", record("", "", ""));
        write_file(files.folder / "Pegola.cfg", "Test BBS\r\nAnn\r\nLee\r\n" + (files.folder / "Door.sys").string() +
                                                    "\r\nNONE\r\nNONE\r\n30\r\nU\r\n");
        write_file(files.folder / "board.txt", "GAP\r\n");
        for (const NameVisit& visit : c.visits) {
            SCOPED_TRACE(::testing::PrintToString(visit.drop_file_name));
            std::string door_sys;
            for (int n = 1; n <= 20; ++n)
                door_sys += (n == 1    ? std::string("COM1:")
                             : n == 10 ? visit.drop_file_name
                             : n == 19 ? std::string("60")
                             : n == 20 ? std::string("GR")
                                       : std::string()) +
                            "\r\n";
            write_file(files.folder / "Door.sys", door_sys);
            testing::FakeHost host;
            host.door.work_dir = files.folder;
            host.pause_for(std::chrono::seconds(5)); // the RIP probe's pause passes without a reply
            for (const char* key : {"\r", "\r", "\r", "4"}) host.caller_types(key);

            const VisitOutcome outcome = run_visit(host.door, (files.folder / "Pegola.cfg").string());

            EXPECT_EQ(host.door.state.exit_reason, ExitReason::menu_return);
            const std::string& sent = host.line.sent;
            // Comparing the two truth values checks both directions: a new caller must see the
            // message and a known one must not.
            EXPECT_EQ(sent.find("Your name was not found") != std::string::npos, visit.new_player);
            const testing::CallerScreen statistics = statistics_screen(sent);
            EXPECT_TRUE(shows_row(statistics, std::string(22, ' ') + visit.shown_name));
            EXPECT_TRUE(shows_row(statistics, "                      Account = " + visit.shown_account));
            const std::string status_name = visit.status_bar_name.empty() ? visit.shown_name : visit.status_bar_name;
            std::string status_bar;
            // Reads one cell more than the name has, so a longer name fails on the missing blank.
            // A three-byte name is read from columns 2 to 5.
            for (int col = 2; col < 2 + static_cast<int>(status_name.size()) + 1; ++col)
                status_bar += static_cast<char>(host.sysop_screen().at(24, col).glyph);
            EXPECT_EQ(status_bar, status_name + " ") << "the sysop's status bar";
        }
        // Compared once after the last visit and as a whole, so a duplicate, lost or reordered
        // record shows as well as a wrong one.
        EXPECT_EQ(read_file(files.folder / "PEGOLA.dat"), header + c.players_after);
    }
}

} // namespace
} // namespace pegola::control
