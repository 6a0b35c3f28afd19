/*
 * Puts the door's failure handler and its instructions screen through their paces on a fake host,
 * then compares the caller's screen, the sysop's screen and the log on disk with what is expected.
 * A failure that ends the visit surfaces as a VisitEnded exception, so screens and log are read
 * after it has been caught. Each fake host has its own folder, line and clock; loops build a new
 * host where earlier output would shift the rows, and keep one host where log lines must pile up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "door/base/run_time_failure.h"
#include "door/base/visit_end.h"
#include "door/terminal/failure_handler.h"
#include "door/terminal/instructions.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {
namespace {

class FailureHandler : public ::testing::Test {
protected:
    FailureHandler() { terminal::set_colour_mode(host.door.state); }
    // Only for codes that end the visit, since a normal return fails the first check. It may be
    // called repeatedly in one test: the host stays usable and its log keeps growing.
    void handle(std::int16_t code)
    {
        EXPECT_THROW(terminal::handle_error(host.door, code), VisitEnded);
        EXPECT_EQ(host.door.state.exit_reason, ExitReason::failure);
    }
    std::string log() { return read_file(host.folder / "PEGOLA.Err"); }
    FakeHost host;
};

TEST_F(FailureHandler, TheKnownCodesGetTheirOwnLineThenTheNotifyAndErrorLines)
{
    const std::pair<std::int16_t, const char*> cases[] = {{53, "File not found"},
                                                          {57, "Comm Port I/O Error"},
                                                          {64, "Bad file name specified"},
                                                          {70, "Permission denied"}};
    for (auto [code, message] : cases) {
        // A new host for each code keeps the message on row 1; on a shared one it would land below
        // the previous code's lines.
        FakeHost fresh;
        EXPECT_THROW(terminal::handle_error(fresh.door, code), VisitEnded);
        CallerScreen caller = fresh.caller_screen();
        // The row is wider than the message, so only the message's length is compared.
        EXPECT_EQ(caller.row(1).substr(0, std::string(message).size()), message) << code;
        EXPECT_EQ(caller.text(2, 1, 40), "Please notify SYSOP, Program failure in ");
        // The notify text fills columns 1 to 40 including its trailing space, so the program name
        // starts at column 41.
        EXPECT_EQ(caller.text(2, 41, 6), "PEGOLA");
        EXPECT_EQ(caller.text(3, 1, 9), "Error  " + std::to_string(code));
        EXPECT_EQ(grid_text(fresh.sysop_screen(), 3, 1, 9), "Error  " + std::to_string(code));
    }
}

TEST_F(FailureHandler, OtherCodesShowOnlyTheNotifyAndErrorLines)
{
    handle(61);
    CallerScreen caller = host.caller_screen();
    // Without a line of its own, code 61 moves the notify text up from row 2 to row 1 and the
    // error line from row 3 to row 2.
    EXPECT_EQ(caller.text(1, 1, 14), "Please notify ");
    EXPECT_EQ(caller.text(2, 1, 9), "Error  61");
}

TEST_F(FailureHandler, EachFailureAppendsOneLogLineCreatingTheLogFirst)
{
    handle(53);
    // Fifty hundredths round up: 16:05:08.50 is logged as 16:05:09.
    host.clock.start = {2026, 12, 23, 16, 5, 8, 50};
    handle(62);
    EXPECT_EQ(log(), "PEGOLA ERROR 53 on 12-23-2026 at 14:30:00\r\n"
                     "PEGOLA ERROR 62 on 12-23-2026 at 16:05:09\r\n");
}

TEST_F(FailureHandler, AnExistingLogInAnotherLetterCaseIsAppendedToAndNoSecondLogIsMade)
{
    for (const char* name : {"PEGOLA.ERR", "pegola.err"}) {
        FakeHost other;
        write_file(other.folder / name, "PEGOLA ERROR 53 on 12-21-1994 at 16:05:09\r\n");
        EXPECT_THROW(terminal::handle_error(other.door, 62), VisitEnded);
        EXPECT_EQ(read_file(other.folder / name), "PEGOLA ERROR 53 on 12-21-1994 at 16:05:09\r\n"
                                                  "PEGOLA ERROR 62 on 12-23-2026 at 14:30:00\r\n")
            << name;
        // One directory entry proves the line went into the existing file; on a case-sensitive
        // file system a second log would make it two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.folder), {}), 1) << name;
    }
}

// Half a second before midnight rounds into the next day, and the date goes with it.
TEST_F(FailureHandler, ALogTimeRoundedPastMidnightCarriesTheDate)
{
    // The pairs sit on both sides of the rounding point: 23:59:59.49 stays on the 21st, .50 moves
    // to the 22nd. The February rows check leap years: 1996 and 2000 have a 29th, 1900 does not.
    const struct {
        LocalTime when;
        const char* stamp;
    } cases[] = {
        {{1994, 12, 21, 23, 59, 59, 50}, "12-22-1994 at 00:00:00"},
        {{1994, 12, 21, 23, 59, 59, 49}, "12-21-1994 at 23:59:59"},
        {{1994, 12, 21, 23, 59, 58, 99}, "12-21-1994 at 23:59:59"},
        {{1994, 12, 31, 23, 59, 59, 99}, "01-01-1995 at 00:00:00"},
        {{1994, 4, 30, 23, 59, 59, 50}, "05-01-1994 at 00:00:00"},
        {{1994, 1, 31, 23, 59, 59, 50}, "02-01-1994 at 00:00:00"},
        {{1994, 2, 28, 23, 59, 59, 50}, "03-01-1994 at 00:00:00"},
        {{1996, 2, 28, 23, 59, 59, 50}, "02-29-1996 at 00:00:00"},
        {{1996, 2, 29, 23, 59, 59, 50}, "03-01-1996 at 00:00:00"},
        {{1900, 2, 28, 23, 59, 59, 50}, "03-01-1900 at 00:00:00"},
        {{2000, 2, 28, 23, 59, 59, 50}, "02-29-2000 at 00:00:00"},
        {{1994, 12, 21, 0, 0, 0, 50}, "12-21-1994 at 00:00:01"},
    };
    std::string expected;
    for (const auto& c : cases) {
        // The host is reused on purpose, so the log gathers one line per case and is compared as a
        // whole, which also checks the order.
        host.clock.start = c.when;
        handle(62);
        expected += std::string("PEGOLA ERROR 62 on ") + c.stamp + "\r\n";
    }
    EXPECT_EQ(log(), expected);
}

TEST_F(FailureHandler, AnInvalidArgumentIsShruggedOff)
{
    EXPECT_NO_THROW(terminal::handle_error(host.door, failure::illegal_function_call));
    EXPECT_TRUE(host.line.sent.empty());
    EXPECT_FALSE(std::filesystem::exists(host.folder / "PEGOLA.Err"));
}

TEST_F(FailureHandler, ALogThatCannotBeWrittenIsAFailureOfItsOwn)
{
    std::filesystem::create_directory(host.folder / "PEGOLA.Err"); // even root cannot open a folder for writing
    // The exception is RunTimeFailure instead of VisitEnded, so handle() cannot be used here.
    EXPECT_THROW(terminal::handle_error(host.door, 53), RunTimeFailure);
}

TEST(Instructions, TheFileReachesTheCallerAsStoredUpToTheEndOfFileMark)
{
    FakeHost host;
    terminal::set_colour_mode(host.door.state);
    const std::string shown = "\x1b[1;33mHOW TO PLAY\r\n\xDB\xB0\xC4 jump!\r\n";
    write_file(host.folder / "pegola.hlp", shown + "\x1a" + "never shown");
    // The key is scripted beforehand because show_instructions does not return until the closing
    // prompt is answered.
    host.caller_types("x");
    terminal::show_instructions(host.door);
    const std::string sent = host.line.sent;
    // One search over the clear-screen sequence and the text proves that nothing was inserted
    // between them and no byte was changed.
    EXPECT_NE(sent.find("\x1b[1;31;40m\x1b[2J" + shown), std::string::npos);
    EXPECT_EQ(sent.find("never shown"), std::string::npos);
    EXPECT_EQ(host.caller_screen().text(23, 25, 27), "<PRESS ANY KEY TO CONTINUE>");
    EXPECT_EQ(grid_text(host.sysop_screen(), 1, 1, 11), "HOW TO PLAY");
    // The sysop's screen interprets the stored colour sequence: 1;33 shows as colour 14 on 0, not
    // as text.
    EXPECT_EQ(host.sysop_screen().at(1, 1).attribute, terminal::Attribute::of(14, 0));
    EXPECT_EQ(grid_text(host.sysop_screen(), 2, 1, 3), "\xDB\xB0\xC4");
    EXPECT_EQ(grid_text(host.sysop_screen(), 3, 1, 5), "     ");
}

TEST(Instructions, AnEmptyFileShowsOnlyThePromptAndAMissingOneFails)
{
    FakeHost host;
    terminal::set_colour_mode(host.door.state);
    write_file(host.folder / "PEGOLA.HLP", "");
    host.caller_types("\r");
    terminal::show_instructions(host.door);
    // The closing CR LF is the line break that follows the ENTER key; the key itself echoes
    // nothing.
    EXPECT_EQ(host.line.sent, "\x1b[1;31;40m\x1b[2J\x1b[1;31;40m\x1b[23;25H<PRESS ANY KEY TO CONTINUE>\r\n");

    std::filesystem::remove(host.folder / "PEGOLA.HLP");
    // Caught by hand because the failure's code has to be checked, not just its type.
    try {
        terminal::show_instructions(host.door);
        FAIL() << "a missing file was shown";
    } catch (const RunTimeFailure& failure) {
        EXPECT_EQ(failure.code(), failure::file_not_found);
    }
}

} // namespace
} // namespace pegola::testing
