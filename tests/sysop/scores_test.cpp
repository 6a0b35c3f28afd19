// pegola-sysop scores: what a board's web page or scoreboard gets from the door's own files, and that
// a bad file gives the visit's failure with nothing printed or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "door/records/data_lock.h"
#include "sysop/scores.h"
#include "tests/core/scratch_folder.h"
#include "tests/support/unprivileged.h"
#include "tests/sysop/printed.h"

namespace pegola::sysop {
namespace {

using testing::ScratchFolder;

using testing::Printed;

// Runs the subcommand in this process and collects its status and both outputs. The words are
// moved into the Invocation, which is fine because printed_by calls the lambda once.
Printed scores(const ScratchFolder& folder, std::vector<std::string> words)
{
    return testing::printed_by([&](std::FILE* out, std::FILE* err) {
        return print_scores(Invocation{folder.path, std::move(words)}, out, err);
    });
}

// Three players, written out of order as a sysop's hand might leave them, in the names' other letter
// cases. Ann's name has code page 437's e acute (0x82); Bob's has what HTML and JSON must escape.
const std::string players = "\"Last Champ\",\"12-01-2026\",\" 4200\"\r\n"
                            "\"Bob <b>&'Co\",\"12-19-2026\",\" 300\"\r\n"
                            "\"Ren\x82 Lee\",\"12-20-2026\",\" 1500\"\r\n"
                            "\"Cy\",\"12-21-2026\",\" 12000\"\r\n";
// A champion record has the same three fields as a player's: name, date and account, with a blank
// before a positive account.
const std::string champion = "\"Zed Top\",\"11-29-2026\",\" 25000\"\r\n";

// The first record of the player file is not a player of this month: it holds last month's
// champion, and its date is the day this month's ranking began. That leaves three players to rank.
void put_three_players(const ScratchFolder& folder)
{
    folder.put("pegola.DAT", players);
    folder.put("CHAMPION.TXT", champion);
}

TEST(ScoresFeed, JsonRanksThePlayersAndNamesBothChampionsInUtf8)
{
    ScratchFolder folder;
    put_three_players(folder);

    Printed printed = scores(folder, {"json"});

    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.err, "");
    EXPECT_EQ(printed.out,
              "{\n"
              "  \"month_started\": \"12-01-2026\",\n"
              "  \"ranking\": [\n"
              "    {\"rank\": 1, \"name\": \"Cy\", \"account\": 12000, \"money\": \"$12,000\", "
              "\"last_played\": \"12-21-2026\"},\n"
              "    {\"rank\": 2, \"name\": \"Ren\xc3\xa9 Lee\", \"account\": 1500, \"money\": \"$1,500\", "
              "\"last_played\": \"12-20-2026\"},\n"
              "    {\"rank\": 3, \"name\": \"Bob \\u003cb\\u003e\\u0026'Co\", \"account\": 300, \"money\": \"$300\", "
              "\"last_played\": \"12-19-2026\"}\n"
              "  ],\n"
              "  \"last_month_champion\": {\"name\": \"Last Champ\", \"account\": 4200, \"money\": \"$4,200\"},\n"
              "  \"all_time_champion\": {\"name\": \"Zed Top\", \"account\": 25000, \"money\": \"$25,000\", "
              "\"last_played\": \"11-29-2026\"}\n"
              "}\n");
    // The list would also show a lock file, had the feed made one.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"CHAMPION.TXT", "pegola.DAT"})) << "nothing is written";
}

// An empty name means there is no champion, which JSON gives as null and not as an object with
// empty fields. The first record still supplies the start of the month, and with no record after
// it the ranking is an empty array on one line.
TEST(ScoresFeed, JsonOfANewInstallationHasAnEmptyRankingAndNoChampions)
{
    ScratchFolder folder;
    folder.put("PEGOLA.dat", "\"\",\"12-24-2026\",\"\"\r\n");
    folder.put("champion.txt", "\"\",\"\",\"\"\r\n");

    Printed printed = scores(folder, {"json"});

    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, "{\n"
                           "  \"month_started\": \"12-24-2026\",\n"
                           "  \"ranking\": [],\n"
                           "  \"last_month_champion\": null,\n"
                           "  \"all_time_champion\": null\n"
                           "}\n");
}

// Unlike in JSON, the apostrophe is escaped here too, as &#39;. The parts are looked for one by
// one, so the rest of the page may change without breaking the test, but the three table rows must
// follow each other in ranking order.
TEST(ScoresFeed, HtmlIsAPageOfItsOwnWithEveryNameEscaped)
{
    ScratchFolder folder;
    put_three_players(folder);

    Printed printed = scores(folder, {"html"});

    EXPECT_EQ(printed.status, 0) << printed.err;
    const std::string& page = printed.out;
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page;
    EXPECT_TRUE(page.ends_with("</html>\n")) << page;
    for (const char* part : {
             "<meta charset=\"utf-8\">\n",
             "<p>Last month's champion: <strong>Last Champ</strong> with $4,200</p>\n",
             "<p>All-time champion: <strong>Zed Top</strong> with $25,000, last played 11-29-2026</p>\n",
             "<caption>This month, since 12-01-2026</caption>\n",
             "<tbody>\n"
             "<tr><td class=\"number\">1</td><td>Cy</td><td>12-21-2026</td><td class=\"number\">$12,000</td></tr>\n"
             "<tr><td class=\"number\">2</td><td>Ren\xc3\xa9 Lee</td><td>12-20-2026</td>"
             "<td class=\"number\">$1,500</td></tr>\n"
             "<tr><td class=\"number\">3</td><td>Bob &lt;b&gt;&amp;&#39;Co</td><td>12-19-2026</td>"
             "<td class=\"number\">$300</td></tr>\n"
             "</tbody>\n",
         })
        EXPECT_NE(page.find(part), std::string::npos) << part << "\nnot in\n" << page;
    // The page marks its champions with strong, so a b tag could come from nowhere but Bob's name.
    EXPECT_EQ(page.find("<b>"), std::string::npos) << "a name's markup must not reach the page";
}

// The bulletin stays in code page 437 with CR LF line ends: 0x82 goes out as the single byte it is
// in the file, and Bob's name is not escaped. Ten places are printed even when fewer players
// exist.
TEST(ScoresFeed, TextIsThePlainBulletin)
{
    ScratchFolder folder;
    put_three_players(folder);

    Printed printed = scores(folder, {"text"});

    EXPECT_EQ(printed.status, 0) << printed.err;
    // An unfilled place is padded to full width: four columns for the rank and 36 blanks make 40,
    // as wide as the rules.
    const std::string row_blank = std::string(36, ' ');
    EXPECT_EQ(printed.out, "               PEGOLA\r\n"
                           "                Top 10\r\n"
                           "========================================\r\n"
                           "       * Last Months Champion *\r\n"
                           "        Last Champ with $4,200\r\n"
                           "----------------------------------------\r\n"
                           " 1. Cy                           $12,000\r\n"
                           " 2. Ren\x82 Lee                      $1,500\r\n"
                           " 3. Bob <b>&'Co                     $300\r\n"
                           " 4. " +
                               row_blank +
                               "\r\n"
                               " 5. " +
                               row_blank +
                               "\r\n"
                               " 6. " +
                               row_blank +
                               "\r\n"
                               " 7. " +
                               row_blank +
                               "\r\n"
                               " 8. " +
                               row_blank +
                               "\r\n"
                               " 9. " +
                               row_blank +
                               "\r\n"
                               "10. " +
                               row_blank +
                               "\r\n"
                               "========================================\r\n");
}

TEST(ScoresFeed, ABadFileGivesTheVisitsFailureAndNothingIsPrintedOrWritten)
{
    // The leading record is last month's champion with an empty name and does not count as a
    // player, so the 51 records added below go exactly one past the limit of 50.
    std::string fifty_one_players = "\"\",\"12-01-2026\",\"\"\r\n";
    for (int n = 1; n <= 51; ++n) fifty_one_players += "\"P" + std::to_string(n) + "\",\"12-02-2026\",\" 10\"\r\n";
    // Failure 53 is a file that is not there, 62 a record without its three fields and 9 a table
    // that is over-full. An empty player file is a 62 as well, because the record of last month's
    // champion is missing from it. Where the champion file is the bad one, the player file before
    // it is good, so printing must wait until both have been read.
    const struct {
        const char* description;
        std::vector<std::pair<std::string, std::string>> files;
        std::string report; // after the folder's path, where it is named
    } cases[] = {
        {"no player file", {{"champion.txt", champion}}, "pegola-sysop: failure 53: cannot find PEGOLA.dat in "},
        {"no champion file", {{"PEGOLA.dat", players}}, "pegola-sysop: failure 53: cannot find champion.txt in "},
        {"an empty player file",
         {{"PEGOLA.dat", ""}, {"champion.txt", champion}},
         "pegola-sysop: failure 62: a record ends before its third field\n"},
        {"a player record cut short",
         {{"PEGOLA.dat", players + "\"Dee\",\"12-22-2026\""}, {"champion.txt", champion}},
         "pegola-sysop: failure 62: a record ends before its third field\n"},
        {"a champion file cut short",
         {{"PEGOLA.dat", players}, {"champion.txt", "\"Zed Top\""}},
         "pegola-sysop: failure 62: a record ends before its third field\n"},
        {"more players than the table holds",
         {{"PEGOLA.dat", fifty_one_players}, {"champion.txt", champion}},
         "pegola-sysop: failure 9: PEGOLA.dat holds more than 50 players\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.files) {
            folder.put(name, bytes);
            names.push_back(name);
        }
        // Put in the order in which names() lists the folder, so that the two lists can be
        // compared.
        std::sort(names.begin(), names.end());
        // The failure has to be the same in every format, so none may send out its opening lines
        // before the files are known to be good.
        for (const char* format : {"json", "html", "text"}) {
            Printed printed = scores(folder, {format});
            EXPECT_EQ(printed.status, 1);
            EXPECT_EQ(printed.out, "");
            std::string report = c.report;
            // The scratch folder's path is known only at run time, so a report that ends in ' in '
            // is completed with it here.
            if (report.ends_with(" in ")) report += folder.path.string() + "\n";
            EXPECT_EQ(printed.err, report);
            EXPECT_EQ(folder.names(), names) << "nothing is written, not even a lock file";
            for (const auto& [name, bytes] : c.files) EXPECT_EQ(folder.contents(name), bytes);
        }
    }
}

// The format is matched in its exact letter case, unlike the names of the door's files: 'JSON' is
// refused. The files in the folder are good, so the fault lies in the words alone, and it gives
// status 64 where a failed read gives 1.
TEST(ScoresFeed, AFormatItDoesNotKnowIsACommandLineFault)
{
    ScratchFolder folder;
    put_three_players(folder);
    const struct {
        std::vector<std::string> words;
        const char* report;
    } cases[] = {
        {{}, "pegola-sysop: scores takes one format: json, html or text\n"},
        {{"json", "html"}, "pegola-sysop: scores takes one format: json, html or text\n"},
        {{"JSON"}, "pegola-sysop: no scores format 'JSON': json, html or text\n"},
        {{"xml"}, "pegola-sysop: no scores format 'xml': json, html or text\n"},
    };
    for (const auto& c : cases) {
        Printed printed = scores(folder, c.words);
        EXPECT_EQ(printed.status, 64);
        EXPECT_EQ(printed.out, "");
        EXPECT_EQ(printed.err, c.report);
    }
}

// The main thread plays the door that saves and holds the lock before the reader starts. The
// reader must therefore block until the lock is released, and then show the new files and not
// those put here first.
TEST(ScoresFeed, WaitsForASaveUnderWayAndPrintsWhatItSaved)
{
    ScratchFolder folder;
    put_three_players(folder);
    folder.put("PEGOLA.lck", "");

    // Atomic because this thread looks at it while the reader may be setting it. The result itself
    // needs no such care: it is read after the join.
    std::atomic<bool> printed_yet = false;
    Printed printed;
    // Held in an optional so that the lock can be released in the middle of the test, at reset,
    // and not at the end of the scope.
    std::optional<records::DataLock> saving;
    saving.emplace(folder.path);
    std::thread reader([&] {
        printed = scores(folder, {"text"});
        printed_yet = true;
    });
    // Gives a reader that does not wait ample time to finish and be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // This must not be an ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_FALSE(printed_yet) << "the feed must wait while a door saves";
    // What a save does under the lock: both files replaced.
    folder.put("pegola.DAT", "\"Last Champ\",\"12-01-2026\",\" 4200\"\r\n\"Dee\",\"12-23-2026\",\" 999\"\r\n");
    folder.put("CHAMPION.TXT", champion);
    // The release has to come before the join, or each thread would wait for the other.
    saving.reset();
    reader.join();
    ASSERT_TRUE(printed_yet);
    EXPECT_EQ(printed.status, 0) << printed.err;
    // Dee is in the second version of the file alone, so finding her shows that the reading took
    // place after the lock was obtained.
    EXPECT_NE(printed.out.find(" 1. Dee                             $999\r\n"), std::string::npos) << printed.out;
}

// A name code page 437 cannot hold is shown in the form the door shows it on every screen, in UTF-8 here;
// a record an older door saved as UTF-8, not yet renamed by its owner's visit, in the form that visit
// gives it, as the door's own screens and bulletins show it.
TEST(ScoresFeed, NamesAreShownAsTheDoorShowsThemAnOlderDoorsUtf8RecordInItsNewForm)
{
    ScratchFolder folder;
    // The first name ends in a plain e and a combining diaeresis, CC 88. The second is already in
    // code page 437, with 17E between A0 AE and AF. The third is UTF-8: C5 A1 is U+0161, which the
    // code page lacks, so its hexadecimal number is shown between the marks. The literals are
    // split after an escape such as \xAE because the digits that follow would otherwise be taken
    // into it.
    folder.put("PEGOLA.dat", "\"Zoe\xCC\x88\",\"12-01-2026\",\" 900\"\r\n"
                             "\"Tom\xA0\xAE"
                             "17E\xAF\",\"12-21-2026\",\" 1500\"\r\n"
                             "\"Tom\xC3\xA1\xC5\xA1\",\"12-20-2026\",\" 300\"\r\n");
    // C5 81 is U+0141, another letter outside the code page, this time at the start of a name.
    folder.put("champion.txt", "\"\xC5\x81ukasz\",\"11-29-2026\",\" 25000\"\r\n");
    // Tomá«17E», Tomá«161», Zoë and «141»ukasz, in UTF-8.
    const std::string tomaz = "Tom\xC3\xA1\xC2\xAB"
                              "17E\xC2\xBB";
    const std::string tomas = "Tom\xC3\xA1\xC2\xAB"
                              "161\xC2\xBB";
    // The e and its combining mark have become one letter, C3 AB, which the code page does have,
    // so no number is needed.
    const std::string zoe = "Zo\xC3\xAB";
    const std::string lukasz = "\xC2\xAB"
                               "141\xC2\xBBukasz";

    const Printed json = scores(folder, {"json"});
    EXPECT_EQ(json.status, 0) << json.err;
    for (const std::string& part :
         {"\"rank\": 1, \"name\": \"" + tomaz + "\"", "\"rank\": 2, \"name\": \"" + tomas + "\"",
          "\"last_month_champion\": {\"name\": \"" + zoe + "\"",
          "\"all_time_champion\": {\"name\": \"" + lukasz + "\""})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\nnot in\n" << json.out;

    const Printed html = scores(folder, {"html"});
    for (const std::string& part : {"<td>" + tomaz + "</td>", "<td>" + tomas + "</td>", "<strong>" + zoe + "</strong>",
                                    "<strong>" + lukasz + "</strong>"})
        EXPECT_NE(html.out.find(part), std::string::npos) << part << "\nnot in\n" << html.out;

    // The text format gives the same names as single bytes of code page 437: A0, AE and AF for the
    // letter and the marks, 89 for the e with diaeresis.
    const Printed text = scores(folder, {"text"});
    for (const char* part : {" 1. Tom\xA0\xAE"
                             "17E\xAF",
                             " 2. Tom\xA0\xAE"
                             "161\xAF",
                             "Zo\x89 with $900"})
        EXPECT_NE(text.out.find(part), std::string::npos) << part;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"PEGOLA.dat", "champion.txt"})) << "nothing is written";
}

} // namespace
} // namespace pegola::sysop

namespace pegola::sysop {
namespace {

// CR and LF are let through because they end the lines of the output. The cast matters where char
// is signed: a code page 437 letter such as 0x82 would be negative there and count as less than
// 32. DEL, 127, is tested on its own because it lies above the other control codes.
bool has_control_bytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n') || c == 127;
    });
}

TEST(ScoresFeed, AHandEditedAccountIsShownAsTheDoorShowsItsCallerAndNoControlByteGetsOut)
{
    // Money is grouped in threes from the right over all the characters of the account, sign
    // included: -250 has four, so a comma falls after the minus. 1e400 is too large for a double
    // and becomes infinity, for which JSON has no number, hence null.
    const struct {
        const char* account;
        const char* money;
        const char* json_account;
    } cases[] = {
        {" 1500", "$1,500", "1500"},  // as the door writes it: unchanged
        {" 1e4", "$10,000", "10000"}, // a number the door reads, in the door's form
        {"12abc", "$12", "12"},       // read up to what is no number
        {" 1e400", "$inf", "null"},   // as the door's own screen would show it
        {"\x1b[2J", "$0", "0"},       // no number at all
        {"-250", "$-,250", "-250"},   // a debt as the door writes it: its sign counts as a digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        ScratchFolder folder;
        // The account goes into the second record, the month's sole player, who is therefore on
        // place 1. The name carries an escape and a bell, each of which must come out as a
        // question mark.
        folder.put("PEGOLA.dat", "\"Last Champ\",\"12-01-2026\",\" 4200\"\r\n\"Ev\x1b]0;x\x07il\",\"12-19-2026\",\"" +
                                     std::string(c.account) + "\"\r\n");
        folder.put("champion.txt", champion);
        const Printed text = scores(folder, {"text"});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(" 1. Ev?]0;x?il"), std::string::npos) << text.out;
        // The line end pins the amount to its full length: without it '$12' would also be found in
        // '$12,000'.
        EXPECT_NE(text.out.find(std::string(c.money) + "\r\n"), std::string::npos) << text.out;
        EXPECT_FALSE(has_control_bytes(text.out)) << text.out;
        const Printed json = scores(folder, {"json"});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find("\"account\": " + std::string(c.json_account) + ", \"money\": \"" + c.money + "\""),
                  std::string::npos)
            << json.out;
        EXPECT_FALSE(has_control_bytes(json.out)) << json.out;
        const Printed html = scores(folder, {"html"});
        EXPECT_NE(html.out.find("<td class=\"number\">" + std::string(c.money) + "</td>"), std::string::npos)
            << html.out;
    }
}

// Two files that are refused with more help than the bare failure. The size is looked at before
// the records are: the filler rows number far more than 50, so a feed that began to count players
// would report failure 9 and not 14.
TEST(ScoresFeed, APlayerFileNoRealOneReachesIsRefusedUnreadAndTrailingNulsAreNamed)
{
    ScratchFolder folder;
    folder.put("champion.txt", champion);
    // Rows are added until the size is past 4 << 20, that is 4194304 bytes, since a file of
    // exactly that size is not yet larger than the limit.
    std::string huge = players;
    while (huge.size() <= (std::size_t{4} << 20)) huge += "\"Filler\",\"12-19-2026\",\" 1\"\r\n";
    folder.put("PEGOLA.dat", huge);
    const Printed big = scores(folder, {"json"});
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.out, "");
    EXPECT_EQ(big.err, "pegola-sysop: failure 14: " + (folder.path / "PEGOLA.dat").string() +
                           " is larger than 4 MiB, which no file of the door's reaches (50 players take a few KiB): "
                           "not read\n");

    // As a copy padded by a disk leaves it: the door refuses it too, and the sysop is told what to remove.
    folder.put("PEGOLA.dat", players + std::string(3, '\0'));
    const Printed padded = scores(folder, {"text"});
    EXPECT_EQ(padded.status, 1);
    EXPECT_EQ(padded.out, "");
    // The three NULs read as the start of one more record that has no second or third field, which
    // is failure 62. The addition in brackets gives the file and the number of NULs.
    EXPECT_EQ(padded.err, "pegola-sysop: failure 62: a record ends before its third field (" +
                              (folder.path / "PEGOLA.dat").string() +
                              " ends in 3 NUL bytes, which the door refuses too: remove them by hand)\n");
}

TEST(ScoresFeed, RootReadsTheFolderAsItsOwnerWouldSoALinkToRootsOwnFileIsRefused)
{
    // Changing to another user needs root, so under an ordinary account the test is skipped and
    // not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "only root reads as another user";
    // A file of root's alone where anybody may look: /etc/shadow, say.
    ScratchFolder secrets;
    // The content has the shape of a good first record, so a feed that opened it as root would
    // print it as last month's champion. What stops it must be the file's mode, 0600 with root as
    // owner, and not its form.
    secrets.put("shadow", "\"root:$6$secret\",\"12-01-2026\",\" 1\"\r\n");
    ::chmod((secrets.path / "shadow").c_str(), 0600);
    ScratchFolder folder;
    put_three_players(folder);
    // The empty name stands for the folder itself, which has to change hands together with the two
    // files.
    for (const char* name : {"", "pegola.DAT", "CHAMPION.TXT"})
        ASSERT_EQ(::chown((folder.path / name).c_str(), testing::unprivileged_user, testing::unprivileged_group), 0);

    const Printed owned = scores(folder, {"json"});
    EXPECT_EQ(owned.status, 0) << owned.err;
    EXPECT_NE(owned.out.find("\"name\": \"Cy\""), std::string::npos) << owned.out;
    // The effective user belongs to the whole process, so if it were not restored the remaining
    // steps would run as the wrong user.
    EXPECT_EQ(::geteuid(), 0u) << "root's user is given back";

    // The old file goes first, or the folder would hold two spellings of the player file's name
    // and the feed might read the good one.
    std::filesystem::remove(folder.path / "pegola.DAT");
    std::filesystem::create_symlink(secrets.path / "shadow", folder.path / "PEGOLA.dat");
    const Printed linked = scores(folder, {"json"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.out, "");
    EXPECT_NE(linked.err.find("pegola-sysop: failure 70: cannot open "), std::string::npos) << linked.err;
    // The error may say which file it could not open but must not repeat anything the file
    // contains.
    EXPECT_EQ(linked.err.find("secret"), std::string::npos) << linked.err;
    // User and group must both come back after a failure too, not just after a successful read.
    EXPECT_EQ(::geteuid(), 0u);
    EXPECT_EQ(::getegid(), 0u);
}

} // namespace
} // namespace pegola::sysop
