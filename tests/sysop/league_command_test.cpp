// pegola-sysop league's words and what it does when the settings or the state cannot be used: one line
// saying so, and nothing sent, merged or written.
#include <gtest/gtest.h>

#include <cstdio>

#include "sysop/league.h"
#include "tests/core/scratch_folder.h"
#include "tests/sysop/printed.h"

namespace pegola::sysop {
namespace {

using testing::ScratchFolder;

using Ran = testing::Printed;

// Runs the command inside the test process, with the scratch folder as the invocation's folder,
// and gives back its status and what it wrote to out and err.
Ran league(const ScratchFolder& folder, std::vector<std::string> words)
{
    return testing::printed_by([&](std::FILE* out, std::FILE* err) {
        return run_league_command(Invocation{folder.path, std::move(words)}, out, err);
    });
}

const std::string settings = "league Peg League\naddress 1:1/2\nboard North\nrole member\nhub 1:1/1\n"
                             "outbound outb\ninbound inb\ncolour-bulletin NONE\nplain-bulletin league.txt\n";

TEST(LeagueCommand, WordsItDoesNotKnowAreTheCommandLinesFault)
{
    ScratchFolder folder;
    // In order: no subcommand, a misspelt one, an unknown option, a word too many, show without a
    // format, and show with an unknown one.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {}, {"sned"}, {"send", "--farce"}, {"receive", "now"}, {"show"}, {"show", "xml"}}) {
        const Ran ran = league(folder, words);
        // The folder has no league.cfg either, yet the status is 64 and not the 1 that missing
        // settings give: the words are judged first.
        EXPECT_EQ(ran.status, 64) << ran.err;
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("pegola-sysop: "), std::string::npos);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(LeagueCommand, SettingsOrAStateThatCannotBeUsedStopEverySubcommandWithNothingDone)
{
    ScratchFolder folder;
    for (const char* word : {"send", "receive"}) {
        const Ran ran = league(folder, {word});
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.err.find("pegola-sysop: league: no league.cfg in"), std::string::npos) << ran.err;
    }
    folder.put("league.cfg", settings + "role hub\n");
    Ran ran = league(folder, {"receive"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("league.cfg line 10: 'role' again (first on line 4)"), std::string::npos) << ran.err;
    // The refused receive left nothing beside the settings, not even a league folder.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"league.cfg"});

    // A state file mended by hand into something else is left as it is, and nothing is merged or shown.
    folder.put("league.cfg", settings);
    std::filesystem::create_directories(folder / "league");
    // The inbound named in the settings exists, so receive has its folder and the state file is
    // what stops it.
    std::filesystem::create_directories(folder / "inb");
    folder.put("league/state.txt", "PEGOLA LEAGUE STATE 1\r\nleague\tPeg League\r\n");
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"receive"}, {"show", "text"}}) {
        ran = league(folder, words);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("state.txt: line 3: ends before its 'from' line"), std::string::npos) << ran.err;
    }
    EXPECT_EQ(folder.contents("league/state.txt"), "PEGOLA LEAGUE STATE 1\r\nleague\tPeg League\r\n");
    // This is the plain-bulletin name from the settings, so no bulletin was written from the
    // unusable state.
    EXPECT_FALSE(std::filesystem::exists(folder / "league.txt"));
}

} // namespace
} // namespace pegola::sysop
