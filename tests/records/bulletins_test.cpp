/*
 * Checks the two score bulletins, first as text and then as files. The text tests build a small
 * PlayerTable, pass it to the colour or mono formatter and compare the result with literal lines,
 * whose widths and centring follow from fixed column sums. The WriteBulletins tests put the same
 * table into the door's state, call write_bulletins and inspect the folder for contents, links,
 * permission bits and leftover files. The colour text takes the all-time champion as a separate
 * argument, while last month's champion comes from the table's header in both forms.
 */
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "door/records/bulletins.h"
#include "door/records/player_file.h"
#include "tests/records/records_fixture.h"
#include "tests/support/unprivileged.h"

namespace pegola::testing {
namespace {

// The fixtures below are typed from the bulletin layouts; these only spell out repetitions.
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// The left edge of every box line.
std::string E() { return "\x1b[7C\x1b[34;40m\xB2\xB2\x1b[36;44m"; }

// Splits at CR LF and drops the pair. Text after the last CR LF is not returned, but it makes the
// length check fail, so a missing line end cannot go unnoticed.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line ends in CR LF";
    return lines;
}

// The header takes record 1 and the count starts there. Raising the count before its use as an
// index puts the first player in record 2, so three players give a record_count of 4.
PlayerTable table_of(const PlayerRecord& header, const std::vector<PlayerRecord>& players)
{
    PlayerTable table;
    table.header() = header;
    table.record_count = 1;
    for (const auto& p : players) table.entry(++table.record_count) = p;
    return table;
}

// Listed from the highest account down, the order in which the places are expected.
PlayerTable three_players()
{
    return table_of(
        {"LASTMONTH", "12-01-2026", " 3000"},
        {{"ALICE", "12-20-2026", " 12000"}, {"BOB SMITH", "12-22-2026", " 1000"}, {"CAROL", "12-23-2026", " 50"}});
}

PlayerRecord monark() { return {"MONARK", "11-11-2026", " 25000"}; }

// An empty place must be as wide as a filled one. Its 50 blanks stand for 24 columns of name, 10
// of date and 16 of right-aligned account; with the leading blank, the 4 of the place number and
// the 2 at the end, that makes the 57 columns inside the box.
std::string empty_colour_row(const char* place)
{
    return E() + " \xB3 \x1b[31m" + place + sp(50) + "\x1b[36m  \xB3 \r\n";
}

TEST(ColourBulletin, ThreePlayersMatchTheLayoutByteForByte)
{
    const std::string top = "\x1b[2J\x1b[9C\x1b[0;1;36;44m \xDA" + rep(57, '\xC4') + "\xBF \r\n";
    const std::string divider = E() + " \xC3" + rep(57, '\xC4') + "\xB4 \r\n";
    // In the two champion rows X is the length of the name plus that of the account text. The name
    // and account share 49 columns with the gaps, because the blanks around them and the word
    // between use the other 8 of 57. The left gap is half of 50 - X, with halves going to the even
    // neighbour, and the right gap is what remains: 49 - 15 - 18 = 16 for LASTMONTH, 49 - 13 - 18
    // = 18 for MONARK.
    const std::string expected =
        top + E() + " \xB3" + sp(18) + "\x1b[37m" + sp(7) + "PEGOLA" + sp(25) + "\x1b[36m \xB3 \r\n" + E() + " \xB3" +
        sp(26) + "\x1b[31mTop 10" + sp(24) + "\x1b[36m \xB3 \r\n" + divider + E() + " \xB3" + sp(17) +
        "\x1b[31m* \x1b[33mLast Months Champion \x1b[31m*" + sp(15) + "\x1b[36m \xB3 \r\n" +
        // X = 9 + 6 = 15: L = 17.5 -> 18, R = 16
        E() + " \xB3" + sp(18) + "\x1b[0;31;47m LASTMONTH \x1b[1;34mwith\x1b[0;31;47m $3,000 \x1b[1;36;44m" + sp(16) +
        "\xB3 \r\n" + E() + " \xB3" + sp(17) + "\x1b[31m* \x1b[33m All Time Champion   \x1b[31m*" + sp(15) +
        "\x1b[36m \xB3 \r\n" +
        // X = 6 + 7 = 13: L = 18.5 -> 18 (the even neighbour), R = 18
        E() + " \xB3" + sp(18) + "\x1b[0;31;47m MONARK \x1b[1;34mwith\x1b[0;31;47m $25,000 \x1b[1;36;44m" + sp(18) +
        "\xB3 \r\n" + divider + E() + " \xB3 \x1b[31m 1. \x1b[37mALICE" + sp(19) + "\x1b[33m12-20-2026\x1b[37m" +
        sp(9) + "$12,000\x1b[36m  \xB3 \r\n" + E() + " \xB3 \x1b[31m 2. \x1b[37mBOB SMITH" + sp(15) +
        "\x1b[33m12-22-2026\x1b[37m" + sp(10) + "$1,000\x1b[36m  \xB3 \r\n" + E() + " \xB3 \x1b[31m 3. \x1b[37mCAROL" +
        sp(19) + "\x1b[33m12-23-2026\x1b[37m" + sp(13) + "$50\x1b[36m  \xB3 \r\n" + empty_colour_row(" 4. ") +
        empty_colour_row(" 5. ") + empty_colour_row(" 6. ") + empty_colour_row(" 7. ") + empty_colour_row(" 8. ") +
        empty_colour_row(" 9. ") + empty_colour_row("10. ") + E() + " \xC0" + rep(57, '\xC4') + "\xD9 \r\n" +
        "\x1b[44m\x1b[7C\x1b[34;40m" + rep(62, '\xB2') + "\x1b[0m\r\n";
    const std::string written = records::colour_bulletin_text(three_players(), monark());
    EXPECT_EQ(written, expected);
    auto lines = lines_of(written);
    ASSERT_EQ(lines.size(), 21u);
    // Sizes are in bytes: 57 columns inside the box plus 63 bytes of frame and escape sequences.
    // Both champion rows carry the same sequences, so equal sizes mean equal widths.
    EXPECT_EQ(lines[5].size(), 120u);
    EXPECT_EQ(lines[7].size(), 120u);
}

TEST(ColourBulletin, AnEmptyNewMonthShowsADollarSignAlone)
{
    // An empty account prints as a bare dollar sign, so X is 1 and the gaps are 24 and 24. A
    // default PlayerRecord gives the same row for the all-time champion.
    const std::string no_champion = E() + " \xB3" + sp(24) +
                                    "\x1b[0;31;47m  \x1b[1;34mwith\x1b[0;31;47m $ \x1b[1;36;44m" + sp(24) +
                                    "\xB3 \r\n"; // X = 1: L = 24.5 -> 24, R = 24
    auto lines = lines_of(records::colour_bulletin_text(table_of({"", today, ""}, {}), PlayerRecord{}));
    ASSERT_EQ(lines.size(), 21u);
    // lines_of removed the CR LF, so it is put back before comparing with whole rows.
    EXPECT_EQ(lines[5] + "\r\n", no_champion);
    EXPECT_EQ(lines[7] + "\r\n", no_champion);
    EXPECT_EQ(lines[9] + "\r\n", empty_colour_row(" 1. "));
    EXPECT_EQ(lines[18] + "\r\n", empty_colour_row("10. "));
}

// The 4 columns of the place number and 36 blanks fill the 40-column line.
std::string mono_empty_row(const char* place) { return std::string(place) + sp(36) + "\r\n"; }

TEST(MonoBulletin, ThreePlayersMatchTheLayoutByteForByte)
{
    // A filled row is 4 columns of place, 20 of name and 16 of right-aligned account: ALICE has 15
    // blanks after it, then 9 before $12,000. This form has no date column and no all-time
    // champion.
    const std::string expected =
        sp(15) + "PEGOLA\r\n" + "                Top 10\r\n" + rep(40, '=') + "\r\n" +
        "       * Last Months Champion *\r\n" + sp(8) + "LASTMONTH with $3,000\r\n" + // 21 characters: 8.5 -> 8
        rep(40, '-') + "\r\n" + " 1. ALICE" + sp(15) + sp(9) + "$12,000\r\n" + " 2. BOB SMITH" + sp(11) + sp(10) +
        "$1,000\r\n" + " 3. CAROL" + sp(15) + sp(13) + "$50\r\n" + mono_empty_row(" 4. ") + mono_empty_row(" 5. ") +
        mono_empty_row(" 6. ") + mono_empty_row(" 7. ") + mono_empty_row(" 8. ") + mono_empty_row(" 9. ") +
        mono_empty_row("10. ") + rep(40, '=') + "\r\n";
    const std::string written = records::mono_bulletin_text(three_players());
    EXPECT_EQ(written, expected);
    auto lines = lines_of(written);
    ASSERT_EQ(lines.size(), 17u);
    for (std::size_t i = 6; i < 16; ++i) EXPECT_EQ(lines[i].size(), 40u) << "row " << i + 1;
}

TEST(MonoBulletin, TheChampionTextIsCentredWithHalvesToTheEvenNeighbour)
{
    // The gap is half of what the text leaves of 38 columns, not 40. The two odd lengths show the
    // rounding in both directions: 15.5 goes up to 16 and 8.5 goes down to 8.
    const struct {
        const char* name;
        const char* account;
        const char* line;
    } cases[] = {
        {"", "", "                 with $"},                     // 7 characters: 15.5 -> 16
        {"NINE CHRS", " 3000", "        NINE CHRS with $3,000"}, // 21: 8.5 -> 8
        {"EIGHTCHR", " 3000", "         EIGHTCHR with $3,000"},  // 20: 9
    };
    for (const auto& c : cases) {
        auto lines = lines_of(records::mono_bulletin_text(table_of({c.name, today, c.account}, {})));
        ASSERT_EQ(lines.size(), 17u);
        EXPECT_EQ(lines[4], c.line) << c.name;
    }
}

TEST(Bulletins, NamesTooLongForTheirColumnsAreCutSoEveryLineKeepsItsWidth)
{
    const std::string long_name(60, 'N');
    // The large account prints as $123,456,789,012, which is 16 characters. The account is kept
    // whole and the name gives way, so the cut depends on the amount: 49 - 16 leaves 33 letters in
    // the colour form, and 38 - 6 - 16 leaves 16 in the mono form.
    const PlayerTable table = table_of({long_name, today, " 123456789012"}, {{long_name, today, " 999999"}});
    auto colour = lines_of(records::colour_bulletin_text(table, {long_name, today, " 5"}));
    auto reference = lines_of(records::colour_bulletin_text(three_players(), monark()));
    EXPECT_EQ(colour[5].size(), 120u);
    EXPECT_EQ(colour[7].size(), 120u);
    EXPECT_EQ(colour[9].size(), reference[9].size()) << "a place row keeps its 57 columns";
    // The name fills all 24 columns, so the escape sequence of the date follows with no blank
    // between.
    EXPECT_NE(colour[9].find(std::string(24, 'N') + "\x1b[33m"), std::string::npos);
    EXPECT_NE(colour[5].find(" " + std::string(33, 'N') + " "), std::string::npos) << "49 minus $123,456,789,012";

    auto mono = lines_of(records::mono_bulletin_text(table));
    EXPECT_EQ(mono[6], " 1. " + std::string(20, 'N') + sp(8) + "$999,999");
    EXPECT_EQ(mono[4], std::string(16, 'N') + " with $123,456,789,012") << "38 characters, no gap";
}

class WriteBulletins : public RecordsTest {
protected:
    WriteBulletins()
    {
        state.table = three_players();
        state.all_time = monark();
    }
    // Names the regular files below the folder, relative to it. A link to a file passes the test
    // too, but relative() resolves links, so it appears under its target's name and the set merges
    // the two. Temporaries left behind by a write would show up here.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(host.folder))
            if (entry.is_regular_file()) names.insert(std::filesystem::relative(entry.path(), host.folder));
        return names;
    }
};

TEST_F(WriteBulletins, NoneInAnyCaseTurnsABulletinOff)
{
    for (const char* none : {"NONE", "none", "NoNe"}) {
        state.color_bulletin_path = none;
        state.mono_bulletin_path = none;
        records::write_bulletins(host.door);
        EXPECT_TRUE(files().empty()) << none;
    }
    // Each path is judged separately: turning off the colour bulletin must not stop the mono one.
    state.color_bulletin_path = "none";
    state.mono_bulletin_path = "plain.txt";
    records::write_bulletins(host.door);
    EXPECT_EQ(files(), (std::set<std::string>{"plain.txt"}));
}

TEST_F(WriteBulletins, PathsWithFoldersAreUsedAsGivenAndEachFileIsReplacedWhole)
{
    std::filesystem::create_directories(in_folder("bull"));
    // The old content is longer than the new bulletin, so overwriting without cutting the file
    // would leave x's at its end.
    put("bull/old.ans", std::string(5000, 'x'));
    state.color_bulletin_path = "bull/old.ans";
    // This path starts with the folder itself, whereas the colour path is relative to the door's
    // working folder.
    state.mono_bulletin_path = (host.folder / "bull" / "plain.asc").string();
    records::write_bulletins(host.door);
    EXPECT_EQ(contents("bull/old.ans"), records::colour_bulletin_text(three_players(), monark()));
    EXPECT_EQ(contents("bull/plain.asc"), records::mono_bulletin_text(three_players()));
    EXPECT_EQ(files(), (std::set<std::string>{"bull/old.ans", "bull/plain.asc"}));
}

TEST_F(WriteBulletins, ALinkToABulletinIsFollowedAndTheModeTheBbsGaveItIsKept)
{
    // The display folder holds only links and the real files lie elsewhere. A write that replaced
    // the link itself would leave stale text in the door folder.
    std::filesystem::create_directories(in_folder("door"));
    std::filesystem::create_directories(in_folder("display"));
    put("door/Color.SCR", "stale colour");
    put("door/Mono.BBS", "stale mono");
    ::chmod(in_folder("door/Color.SCR").c_str(), 0666);
    ::chmod(in_folder("door/Mono.BBS").c_str(), 0640);
    // One link has a relative target, counted from the folder of the link, and the other starts
    // from the test's folder; both forms must be followed.
    std::filesystem::create_symlink("../door/Color.SCR", in_folder("display/COLOR.ANS"));
    std::filesystem::create_symlink(in_folder("door/Mono.BBS"), in_folder("display/MONO.ASC"));
    state.color_bulletin_path = "display/COLOR.ANS";
    state.mono_bulletin_path = "display/mono.asc"; // found whatever its letter case, link or not
    records::write_bulletins(host.door);

    EXPECT_TRUE(std::filesystem::is_symlink(in_folder("display/COLOR.ANS")));
    EXPECT_TRUE(std::filesystem::is_symlink(in_folder("display/MONO.ASC")));
    EXPECT_EQ(contents("door/Color.SCR"), records::colour_bulletin_text(three_players(), monark()));
    EXPECT_EQ(contents("door/Mono.BBS"), records::mono_bulletin_text(three_players()));
    struct stat colour {
    }, mono{};
    ::stat(in_folder("door/Color.SCR").c_str(), &colour);
    ::stat(in_folder("door/Mono.BBS").c_str(), &mono);
    // The mask keeps only the permission bits, as st_mode also holds the file type. A new file
    // under a common umask would lose bits from 0666, so this value shows that the mode was
    // carried over.
    EXPECT_EQ(colour.st_mode & 07777, 0666u);
    EXPECT_EQ(mono.st_mode & 07777, 0640u);
    // Only the targets are named, for the reason given at files(), and no temporary remains beside
    // them.
    EXPECT_EQ(files(), (std::set<std::string>{"door/Color.SCR", "door/Mono.BBS"}));
}

TEST_F(WriteBulletins, ABulletinTheDoorMayWriteInAFolderItMayNotIsWrittenInPlace)
{
    // The BBS's own folder, closed to the door, with world-writable bulletins in it.
    std::filesystem::create_directories(in_folder("bbs"));
    // In a folder with mode 0555 nothing can be created or renamed, so a temporary file is ruled
    // out and only the existing file can be written. At 5000 bytes it must also be cut to the new
    // length.
    put("bbs/Color.SCR", std::string(5000, 'c'));
    put("bbs/Mono.BBS", std::string(5000, 'm'));
    ::chmod(in_folder("bbs/Color.SCR").c_str(), 0666);
    ::chmod(in_folder("bbs/Mono.BBS").c_str(), 0666);
    ::chmod(in_folder("bbs").c_str(), 0555);
    state.color_bulletin_path = "bbs/Color.SCR";
    state.mono_bulletin_path = "bbs/Mono.BBS";
    // The write runs without privileges because root is not held back by permission bits and would
    // never meet the closed folder.
    int status = failure_code_unprivileged([&] { records::write_bulletins(host.door); });
    ::chmod(in_folder("bbs").c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contents("bbs/Color.SCR"), records::colour_bulletin_text(three_players(), monark()));
    EXPECT_EQ(contents("bbs/Mono.BBS"), records::mono_bulletin_text(three_players()));
    EXPECT_EQ(files(), (std::set<std::string>{"bbs/Color.SCR", "bbs/Mono.BBS"}));
}

TEST_F(WriteBulletins, ABulletinThatCannotBeWrittenEitherIsPermissionDenied)
{
    // Here the folder refuses a new file and mode 0644 refuses others a write to the old one, so
    // both ways are closed. The old text must survive the failed attempt.
    std::filesystem::create_directories(in_folder("bbs"));
    put("bbs/Mono.BBS", "old");
    ::chmod(in_folder("bbs/Mono.BBS").c_str(), 0644);
    ::chmod(in_folder("bbs").c_str(), 0555);
    state.mono_bulletin_path = "bbs/Mono.BBS";
    int status = failure_code_unprivileged([&] { records::write_bulletins(host.door); });
    ::chmod(in_folder("bbs").c_str(), 0755);
    EXPECT_EQ(status, failure::permission_denied);
    EXPECT_EQ(contents("bbs/Mono.BBS"), "old");
}

} // namespace
} // namespace pegola::testing
