// pegola-setup league: the league settings from the sysop's answers, asked again until each can stand
// in the file, and read by pegola-sysop as written.
#include <gtest/gtest.h>

#include <cstdlib>

#include "run_setup.h"

namespace pegola::setup::test {
namespace {

// The answers go in as one block, and each refused one uses up its line before the question comes
// again. The order and number of lines must therefore follow the questions exactly, or every later
// answer lands in the wrong setting.
TEST(LeagueSetup, AHubsAnswersBecomeLeagueCfgThatTheSysopsToolReads)
{
    ScratchFolder folder;
    // The result is read back under this upper-case name, and the folder must hold no other entry
    // afterwards. Together these show that the older file was replaced, with no second one in
    // another letter case beside it.
    put_file(folder / "LEAGUE.CFG", "an older one, in another letter case\r\n");
    const std::string answers = "Peg League\n"
                                "1:1/1@fidonet\n" // asked again: no domain
                                "1:1/1\n"
                                "Hub Board\n"
                                "X\n" // asked again
                                "h\n"
                                "\n" // a hub needs one member at least
                                "1:1/2\n"
                                "2:5/3.4\n"
                                "\n"
                                "ftn/outbound\n"
                                "ftn/inbound\n"
                                "league.ans\n"
                                "NONE\n";
    RunOptions options;
    options.argument = "league";
    const Outcome outcome = run_setup(folder.path(), answers, options);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // Two matches the two refusals where an address is wanted: the one with a domain and the empty
    // first member.
    EXPECT_EQ(occurrences(outcome.out, "An address such as 1:2/3"), 2u) << outcome.out;
    // Only X is refused. The lower-case h is accepted and stands in the file as hub.
    EXPECT_EQ(occurrences(outcome.out, "  M or H."), 1u) << outcome.out;
    EXPECT_NE(outcome.out.find("Your league.cfg File Was Created!"), std::string::npos);
    EXPECT_EQ(file_bytes(folder / "LEAGUE.CFG"),
              "# PEGOLA league settings, written by pegola-setup league; pegola-sysop league reads them.\r\n"
              "league          Peg League\r\n"
              "address         1:1/1\r\n"
              "board           Hub Board\r\n"
              "role            hub\r\n"
              "member          1:1/2\r\n"
              "member          2:5/3.4\r\n"
              "outbound        ftn/outbound\r\n"
              "inbound         ftn/inbound\r\n"
              "colour-bulletin league.ans\r\n"
              "plain-bulletin  NONE\r\n");
    // Nothing of the door's is written by this step.
    EXPECT_EQ(entries(folder.path()), std::set<std::string>{"LEAGUE.CFG"});

    // The output file goes into the same folder, so this must come after the check of its entries.
    // Quotes keep a path with spaces in one piece, and error output joins the file so that a
    // failure can be shown.
    const std::string show = "'" PEGOLA_BINARY_DIR "/pegola-sysop' --folder '" + folder.path().string() +
                             "' league show text > '" + (folder / "shown").string() + "' 2>&1";
    EXPECT_EQ(std::system(show.c_str()), 0) << file_bytes(folder / "shown").value_or("");
    EXPECT_NE(file_bytes(folder / "shown").value_or("").find("Peg League - No month reported yet"), std::string::npos);
}

TEST(LeagueSetup, InputThatEndsEarlyWritesNothing)
{
    ScratchFolder folder;
    RunOptions options;
    options.argument = "league";
    // The input stops right after the role, with the member's remaining settings unanswered. The
    // empty folder expected below rules out a partly written file as well.
    const Outcome outcome = run_setup(folder.path(), "Peg League\n1:1/2\nNorth\nM\n", options);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("league.cfg was not written"), std::string::npos) << outcome.err;
    EXPECT_EQ(entries(folder.path()), std::set<std::string>{});
}

} // namespace
} // namespace pegola::setup::test
