// Visits as a Linux BBS of today hosts the door: a stand-in host accepts a telnet caller on 127.0.0.1,
// writes DOOR32.SYS and starts the built door with the connection as an inherited descriptor; or the
// door runs with the caller on its standard input and output, a pty.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <memory>

#include "tests/e2e/door_session.h"
#include "tests/e2e/peg_caller.h"

namespace pegola::e2e {
namespace {

using Encoding = testing::CallerScreen::Encoding;

// The descriptor number as the drop file spells it; it has to be the number under which the
// started door finds the caller's socket.
const std::string handle = std::to_string(door32_handle);

// GoogleTest builds a new fixture for each test, so each one gets a folder of its own, freshly set
// up, and no player file carries over.
class NetworkVisit : public ::testing::Test {
protected:
    NetworkVisit()
    {
        // BOARD.TXT says GAP; the name DOOR32.SYS is what counts.
        folder.run_setup({"3", "Test BBS", "Ann", "Lee", (folder.path() / "door32.sys").string(),
                          (folder.path() / "color.ans").string(), (folder.path() / "mono.txt").string(), "1", "U"});
    }
    // The configuration path goes last, after the options: {"--charset", "utf-8"} becomes
    // --charset utf-8 FOLDER/Pegola.cfg.
    StartOptions over_socket(std::vector<std::string> options = {}) const
    {
        StartOptions start;
        start.arguments = std::move(options);
        start.arguments.push_back((folder.path() / "Pegola.cfg").string());
        start.link = Link::door32_socket;
        return start;
    }
    // Returns as soon as the key for a game is sent, so the caller must still wait for the board
    // to be drawn before playing.
    std::unique_ptr<DoorSession> start_game_for(const std::string& name, const std::string& account)
    {
        // The player's record has an old date on purpose: a later record with the same account and
        // today's date can then only come from a save during the visit.
        folder.write("PEGOLA.dat", quoted("", today(), "") + quoted(name, "01-01-2026", account));
        folder.write("door32.sys", door32_sys(name, 60, 2, handle));
        auto door = std::make_unique<DoorSession>(folder, over_socket());
        reach_menu(*door);
        door->caller_types("1");
        return door;
    }
    DoorFolder folder;
};

TEST_F(NetworkVisit, AWholeVisitOverTheSocketPlaysAGameAndSaves)
{
    folder.write("door32.sys", door32_sys("NET WOLF", 60, 2, handle, 1, "Jane Roe"));
    DoorSession door(folder, over_socket());
    reach_menu(door);
    door.caller_types("1");
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)")) << door.describe();
    // ESC [22;2H puts the cursor at row 22, column 2. Waiting for it as well as for the text means
    // the key is typed after the door has placed its cursor, not halfway through the drawing.
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
    door.caller_types("D");
    ASSERT_TRUE(door.caller_sees("NO WIN! YOU LEFT TOO MANY!")) << door.describe();
    ASSERT_TRUE(door.line_carries("\x1b[19;5H"));
    door.caller_types("x");
    ASSERT_TRUE(door.caller_sees("SORRY! YOU ARE OUT OF TURNS!")) << door.describe();
    ASSERT_TRUE(door.line_carries("\x1b[19;5H"));
    door.caller_types("x");
    ASSERT_TRUE(door.caller_sees("Do you wish to see the score's (Y) / N :")) << door.describe();
    door.caller_types("n");
    ASSERT_TRUE(door.caller_sees("Door and Returning to Test BBS")) << door.describe();
    // The files are read after the exit, when the door has finished writing them.
    EXPECT_EQ(door.wait_for_exit(), 0);
    // No record was planted for this caller, so this one must have been added by the visit itself.
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("NET WOLF", today(), " 0")), std::string::npos)
        << folder.read("PEGOLA.dat");
    // mono.txt is the plain bulletin named to the setup program, so the player must show up there
    // as well as in the player file.
    EXPECT_NE(folder.read("mono.txt").find("NET WOLF"), std::string::npos);
    // The door's offers, each once.
    const std::string offers = door.negotiation();
    EXPECT_NE(offers.find("\xff\xfb\x01"), std::string::npos) << "WILL ECHO";
    EXPECT_NE(offers.find("\xff\xfb\x03"), std::string::npos) << "WILL SGA";
}

TEST_F(NetworkVisit, TheClientsNegotiationIsNotTakenForARipAnswer)
{
    // The final 0 is what makes this a mono caller, unlike the callers of most tests here, and the
    // last screen check relies on it.
    folder.write("door32.sys", door32_sys("NEGOTIATOR", 60, 2, handle, 0));
    DoorSession door(folder, over_socket());
    // This is the door's RIP query. Once it is out, telnet bytes from the client arrive where an
    // answer is expected, which is the confusion the test is about.
    ASSERT_TRUE(door.line_has_carried("\x1b[!"));
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue...")) << door.describe();
    EXPECT_EQ(door.line_bytes().find("DETECTED!"), std::string::npos) << door.describe();
    EXPECT_EQ(door.line_bytes().find("!|w0000270N02"), std::string::npos);
    EXPECT_EQ(door.line_bytes().find('\xff'), std::string::npos) << "no telnet command reaches the screen";
    // With no patience at all, this looks just at what the caller has already received.
    EXPECT_TRUE(door.caller_sees("*        PEGOLA         *", 0ms)) << "still the mono caller the drop file says";
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_for_exit(), 0);
}

TEST_F(NetworkVisit, A0xFFInTheCallersNameGoesOutDoubled)
{
    // 0xFF is telnet's IAC byte, so as data it must be sent twice. The name ends in one such byte.
    const std::string name = "WOLF\xff";
    folder.write("door32.sys", door32_sys(name, 60, 2, handle));
    DoorSession door(folder, over_socket());
    reach_menu(door);
    // wire_bytes holds what travelled, with two 0xFF, and line_bytes what is left after telnet
    // decoding, with one. The 22 spaces tie the match to the place on the menu screen where the
    // name stands.
    EXPECT_NE(door.wire_bytes().find(std::string(22, ' ') + "WOLF\xff\xff"), std::string::npos) << door.describe();
    EXPECT_NE(door.line_bytes().find(std::string(22, ' ') + name), std::string::npos) << "the caller reads it";
    EXPECT_EQ(door.line_bytes().find(name + "\xff"), std::string::npos) << "and reads it once";
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
}

TEST_F(NetworkVisit, ThreeQuickArrowKeysInOnePacketMoveThreeHoles)
{
    auto session = start_game_for("QUICK FINGERS", " 10");
    DoorSession& door = *session;
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)"));
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
    // One call with three keys, so that they arrive together. A door that dropped the rest of its
    // input after the first key would stop at hole 2.
    door.caller_types("666");
    // Three steps from hole 1 end at hole 4. The marker > stands one column to the left of the
    // hole.
    auto [row, col] = hole_cell(4);
    ASSERT_TRUE(door.line_carries("\x1b[" + std::to_string(row) + ";" + std::to_string(col - 1) + "H>"))
        << door.describe();
    // The marker must also be gone from holes 2 and 3, so each step erased the one before it.
    EXPECT_TRUE(door.caller_screen_shows([&](const testing::CallerScreen& screen) {
        auto [row2, col2] = hole_cell(2);
        auto [row3, col3] = hole_cell(3);
        return screen.text(row, col - 1, 1) == ">" && screen.text(row2, col2 - 1, 1) == " " &&
               screen.text(row3, col3 - 1, 1) == " ";
    })) << door.describe();
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_for_exit(), 0);
}

TEST_F(NetworkVisit, ClosingTheConnectionMidGameSavesTheAccount)
{
    auto session = start_game_for("DROPPED LINK", " 40");
    DoorSession& door = *session;
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)"));
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
    door.caller_hangs_up();
    // The caller's end is closed by now, so the sysop's screen is where the outcome can be read.
    ASSERT_TRUE(door.sysop_sees("Carrier Dropped !!!")) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 0);
    // The account is still 40, but the date has moved from the planted one to today: the save took
    // place after the line was lost.
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("DROPPED LINK", today(), " 40")), std::string::npos);
}

// The flood alternates DONT ECHO and DO ECHO, because telnet gives no answer to a request for a
// state already in force. The answers pile up since the caller does not read them, and the door
// must still end its visit in both of the ways listed.
TEST_F(NetworkVisit, ACallerWhoFloodsNegotiationAndReadsNothingStillMeetsF10AndTheHeldOutputLimit)
{
    struct Case {
        const char* what;
        int clock_speed;
        bool sysop_presses_f10;
    };
    // At a clock speed of 30, three minutes pass in 6 seconds, well inside the 15 seconds allowed
    // for the exit. At speed 1 they would take 180, so in the first case only F10 can end the door
    // in time.
    const Case cases[] = {
        {"F10 sends the caller back at once, without saving", 1, true},
        {"three minutes held are a dropped carrier, which saves", 30, false},
    };
    // Each pair makes the door answer twice.
    const std::string flood = "\xff\xfe\x01\xff\xfd\x01"; // IAC DONT ECHO IAC DO ECHO
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept as exact bytes for the F10 case, which must leave the file untouched, and written
        // anew for each case so that neither depends on the other.
        const std::string before = quoted("", today(), "") + quoted("FLOODER", "01-01-2026", " 40");
        folder.write("PEGOLA.dat", before);
        folder.write("door32.sys", door32_sys("FLOODER", 60, 2, handle));
        StartOptions start = over_socket();
        start.clock_speed = c.clock_speed;
        DoorSession door(folder, start);
        reach_menu(door);
        // The door answers until its queue is full, then leaves the rest unread: the connection stops taking the
        // flood once the buffers on both sides are full, long before the patience runs out.
        const std::size_t sent = door.caller_floods_without_reading(flood);
        // The bounds are 1 MiB and 64 MiB. Below the first, the flood might have fitted into
        // buffers without testing the limit; above the second, the door would have gone on
        // reading.
        EXPECT_GT(sent, std::size_t{1} << 20) << "the door answered less than the buffers hold";
        EXPECT_LT(sent, std::size_t{64} << 20) << "the door read on and queued its answers without end";
        // The sequence a terminal sends for F10, typed on the sysop's side.
        if (c.sysop_presses_f10) door.sysop_types("\x1b[21~");
        EXPECT_EQ(door.wait_for_exit(15s), 0) << door.describe();
        // The message must appear in the timed case and must be absent in the F10 case, so one
        // comparison covers both. The door has ended, so there is nothing left to wait for.
        EXPECT_EQ(door.sysop_sees("Carrier Dropped !!!", 0ms), !c.sysop_presses_f10) << door.describe();
        if (c.sysop_presses_f10) EXPECT_EQ(folder.read("PEGOLA.dat"), before);
        else EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("FLOODER", today(), " 40")), std::string::npos);
        // The door has to give the sysop's terminal back in line mode even when it ends with
        // output still held.
        EXPECT_TRUE(door.sysop_terminal_is_canonical());
    }
}

TEST_F(NetworkVisit, ASubnegotiationThatWouldStartCompressionLosesNoKey)
{
    folder.write("door32.sys", door32_sys("SQUEEZER", 60, 2, handle));
    DoorSession door(folder, over_socket());
    ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE")) << door.describe();
    // COMPRESS2 (86) was never agreed: what follows it in the same packet is plain, and the ENTER in it counts.
    door.caller_sends_as_they_stand(std::string("\xff\xfa\x56\xff\xf0\r\0", 7));
    // The next page comes only if the ENTER got through. It was sent as CR NUL, telnet's bare
    // carriage return, and the string is given its length of 7 because it would otherwise end
    // before that NUL.
    EXPECT_TRUE(door.caller_sees("Press [ENTER] to continue...")) << door.describe();
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_for_exit(), 0);
}

// A folder where the save cannot be made is found at start-up, before the title: the failure the exit path
// would have met after the whole game, with nothing played and nothing lost.
TEST_F(NetworkVisit, AFolderTheSaveCannotWriteIsAFailureBeforeTheTitle)
{
    // spoil breaks the folder after setup has run. unprivileged marks the case that needs an
    // ordinary user, because root may write to a folder whatever its permission bits say.
    struct Case {
        const char* what;
        std::function<void(DoorFolder&)> spoil;
        bool unprivileged;
        const char* error; // as the caller sees it
    };
    const Case cases[] = {
        {"a folder the BBS's user may not write",
         [](DoorFolder& folder) { std::filesystem::permissions(folder.path(), std::filesystem::perms(0555)); }, true,
         "Error  70"},
        {"a lock file that cannot be made",
         [](DoorFolder& folder) { std::filesystem::create_directory(folder.path() / "PEGOLA.lck"); }, false,
         "Error  75"},
    };
    // A reason here leaves out the first case alone; the lock file case still runs.
    const std::string unprivileged_not_run = why_unprivileged_cannot_run();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unprivileged && !unprivileged_not_run.empty()) continue;
        // A folder for each case, so that the damage done by one cannot decide the other.
        DoorFolder fresh;
        fresh.run_setup(
            {"3", "Test BBS", "Ann", "Lee", (fresh.path() / "door32.sys").string(), "NONE", "NONE", "1", "U"});
        fresh.write("door32.sys", door32_sys("EARLY BIRD", 60, 2, handle));
        const std::string before = fresh.read("PEGOLA.dat");
        // Must come after the writes above, since the first case takes away the right to make
        // files in the folder.
        c.spoil(fresh);
        // Built by hand because over_socket would point the door at the fixture's folder instead
        // of the spoiled one.
        StartOptions start;
        start.arguments = {(fresh.path() / "Pegola.cfg").string()};
        start.link = Link::door32_socket;
        start.unprivileged = c.unprivileged;
        DoorSession door(fresh, start);
        EXPECT_TRUE(door.caller_sees(c.error, 10s)) << door.describe();
        EXPECT_NE(door.wait_for_exit(10s), -1) << "the visit ends at once";
        EXPECT_FALSE(door.caller_sees("PRESS [ENTER] TO CONTINUE", 0ms)) << "no title: nothing is played";
        EXPECT_EQ(fresh.read("PEGOLA.dat"), before);
        // Gives the write permission back; without it an ordinary user could not remove the files
        // in the folder.
        std::filesystem::permissions(fresh.path(), std::filesystem::perms(0755));
    }
    // Skipping at the end, and not before the loop, keeps the results of the case that did run.
    if (!unprivileged_not_run.empty())
        GTEST_SKIP() << "a folder the BBS's user may not write: " << unprivileged_not_run;
}

TEST_F(NetworkVisit, AnUnusableHandleIsOneReportAndItsExitStatus)
{
    struct Case {
        int comm_type;
        std::string handle_text;
        std::string report;
    };
    // In turn: a well-formed number that is not open, a socket under a comm type that is not for
    // sockets, text that is no number, and an unknown comm type. Each has its own report but the
    // same exit status, 3.
    const Case cases[] = {
        {2, "200", "pegola: Handle 200 is not an open descriptor"},
        {1, handle, "pegola: Handle " + handle + " is a connected socket"},
        {2, "sock", "pegola: Handle 'sock' of the DOOR32.SYS drop file is not a descriptor number"},
        {5, handle, "pegola: Comm type '5' of the DOOR32.SYS drop file names no line"},
    };
    const std::string before = folder.read("PEGOLA.dat");
    for (const auto& c : cases) {
        folder.write("door32.sys", door32_sys("NOBODY", 60, c.comm_type, c.handle_text));
        DoorSession door(folder, over_socket());
        EXPECT_EQ(door.wait_for_exit(), 3) << c.report;
        EXPECT_TRUE(door.sysop_sees(c.report)) << door.sysop_bytes();
        EXPECT_TRUE(door.line_bytes().empty()) << c.report << ": nothing reaches the caller";
        EXPECT_FALSE(folder.has("PEGOLA.Err"));
        // A door that cannot use its line must end before it touches the player file.
        EXPECT_EQ(folder.read("PEGOLA.dat"), before);
    }
}

TEST_F(NetworkVisit, DashDTakesASecondNodesDropFileWithTheSameConfiguration)
{
    // Handle 200 is not open, so a door that ignored -d would fail on this drop file instead of
    // quietly greeting the wrong caller.
    folder.write("door32.sys", door32_sys("NODE ONE", 60, 2, "200"));
    std::filesystem::create_directories(folder.path() / "node2");
    folder.write("node2/DOOR32.SYS", door32_sys("NODE TWO", 60, 2, handle));
    DoorSession door(folder, over_socket({"-d", (folder.path() / "node2/DOOR32.SYS").string()}));
    reach_menu(door);
    EXPECT_NE(door.line_bytes().find(std::string(22, ' ') + "NODE TWO"), std::string::npos) << door.describe();
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
    // The player file is the one in the configured folder, not in node2: the option replaces the
    // drop file and nothing else.
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("NODE TWO", today(), " 0")), std::string::npos);
    EXPECT_EQ(folder.read("PEGOLA.dat").find("NODE ONE"), std::string::npos);
}

// The title screen as a caller's terminal shows it, in code page 437 cells.
std::vector<std::string> title_screen(DoorFolder& folder, StartOptions start)
{
    DoorSession door(folder, start);
    // A failure comes back as a single row with the description. Success gives 26 rows, the 25 of
    // the screen and the encoding seen, so callers check the size before they index.
    if (!door.caller_sees("PRESS [ENTER] TO CONTINUE")) return {"no title screen:\n" + door.describe()};
    std::vector<std::string> rows;
    // Screen rows count from 1 and the vector from 0, so rows[0] is the terminal's top line.
    for (int row = 1; row <= 25; ++row) rows.push_back(door.caller_screen().row(row));
    // The full block and the frame's line in UTF-8, or as the code page 437 bytes they are.
    const bool utf8 = door.line_bytes().find("\xe2\x96\x88") != std::string::npos &&
                      door.line_bytes().find("\xe2\x94\x80") != std::string::npos;
    rows.push_back(utf8 ? "box drawing in UTF-8" : "CP437 bytes");
    door.signal(SIGTERM);
    // Waiting here lets the caller start another door in the same folder without two running at
    // once.
    door.wait_for_exit();
    return rows;
}

TEST_F(NetworkVisit, AUtf8TerminalShowsTheFramesAndBlocksAsTheCp437OneDoes)
{
    folder.write("door32.sys", door32_sys("UTF CALLER", 60, 2, handle));
    std::vector<std::string> cp437 = title_screen(folder, over_socket());
    StartOptions utf8 = over_socket({"--charset", "utf-8"});
    // Both ends have to change together: the option makes the door send UTF-8, and this makes the
    // test's terminal decode it.
    utf8.caller_encoding = Encoding::utf8;
    std::vector<std::string> shown = title_screen(folder, utf8);
    ASSERT_EQ(cp437.size(), 26u) << cp437[0];
    ASSERT_EQ(shown.size(), 26u) << shown[0];
    EXPECT_EQ(cp437.back(), "CP437 bytes");
    EXPECT_EQ(shown.back(), "box drawing in UTF-8");
    bool frames = false;
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(shown[row], cp437[row]) << "row " << row + 1;
        // Notes whether any row holds a frame or block byte; without one, equal screens would
        // prove nothing about their conversion.
        frames |= cp437[row].find_first_of("\xb0\xb1\xb2\xdb\xc9\xcd\xbb\xc4\xda") != std::string::npos;
    }
    EXPECT_TRUE(frames) << "the title has frame or block characters to compare";
}

TEST_F(NetworkVisit, AutoAsksTheTerminalAndChoosesEachWay)
{
    folder.write("door32.sys", door32_sys("AUTO CALLER", 60, 2, handle));
    // A run with no charset option is the measure for the three terminals below.
    std::vector<std::string> reference = title_screen(folder, over_socket());
    struct Case {
        const char* label;
        Encoding terminal;
        bool answers;
        const char* chosen;
    };
    // The third terminal keeps silent, and the door must then settle on CP437 rather than wait for
    // good.
    const Case cases[] = {
        {"a UTF-8 terminal", Encoding::utf8, true, "box drawing in UTF-8"},
        {"a CP437 terminal", Encoding::cp437, true, "CP437 bytes"},
        {"a terminal that does not answer", Encoding::cp437, false, "CP437 bytes"},
    };
    for (const auto& c : cases) {
        StartOptions start = over_socket({"--charset", "auto"});
        start.caller_encoding = c.terminal;
        start.answers_cursor_query = c.answers;
        std::vector<std::string> shown = title_screen(folder, start);
        ASSERT_EQ(shown.size(), 26u) << c.label << ": " << shown[0];
        EXPECT_EQ(shown.back(), c.chosen) << c.label;
        // The picture has to be the same as the reference whichever encoding was chosen.
        for (int row = 0; row < 25; ++row) EXPECT_EQ(shown[row], reference[row]) << c.label << ", row " << row + 1;
    }
    // The variable asks the same; a mono caller, whose screen is never cleared, keeps no trace of the question.
    // (Its title has no frames to tell the choice by.)
    folder.write("door32.sys", door32_sys("AUTO CALLER", 60, 2, handle, 0));
    // No charset option this time, so that the environment variable alone makes the door ask.
    StartOptions start = over_socket();
    start.environment["PEGOLA_CHARSET"] = "auto";
    start.caller_encoding = Encoding::utf8;
    start.answers_cursor_query = true;
    DoorSession door(folder, start);
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue...")) << door.describe();
    // A row with nothing but spaces gives npos. Any character left over from the cursor query
    // would still stand here.
    EXPECT_EQ(door.caller_screen().row(1).find_first_not_of(' '), std::string::npos)
        << "|" << door.caller_screen().row(1) << "|";
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_for_exit(), 0);
}

// The door started with --stdio, the caller's pty its standard input and output.
StartOptions on_stdio_pty(const DoorFolder& folder)
{
    StartOptions start;
    start.arguments = {"--stdio", (folder.path() / "Pegola.cfg").string()};
    start.link = Link::stdio_pty;
    return start;
}

// A host that starts the door with standard input (or all of 0 to 2) closed: the door's own pipe or files
// would take those numbers, and under --stdio the door would talk to itself. The line cannot be used.
TEST_F(NetworkVisit, StdioWithStandardInputClosedIsALineThatCannotBeUsed)
{
    struct Case {
        const char* what;
        std::vector<int> closed;
        bool report_on_the_sysops_terminal; // standard error is still there
    };
    const Case cases[] = {
        {"standard input closed", {0}, true},
        {"0 to 2 closed", {0, 1, 2}, false},
    };
    // Comm type 0 with handle 0 names no socket; the caller's line comes from --stdio.
    folder.write("door32.sys", door32_sys("NOBODY THERE", 60, 0, "0"));
    const std::string before = folder.read("PEGOLA.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOptions start;
        start.arguments = {"--stdio", (folder.path() / "Pegola.cfg").string()};
        start.link = Link::stdio_pty;
        // These descriptors are closed in the started door, which is how a careless host would
        // leave it.
        start.closed_descriptors = c.closed;
        DoorSession door(folder, start);
        EXPECT_EQ(door.wait_for_exit(10s), 3) << door.describe();
        const std::string report = "Standard input is /dev/null (or was not open)";
        // With descriptor 2 closed there is no standard error to report on, so the same text is
        // looked for in PEGOLA.log.
        if (c.report_on_the_sysops_terminal) EXPECT_TRUE(door.sysop_sees(report, 0ms)) << door.sysop_bytes();
        else EXPECT_NE(folder.read("PEGOLA.log").find(report), std::string::npos) << folder.read("PEGOLA.log");
        EXPECT_EQ(door.line_bytes(), "") << "nothing is sent";
        EXPECT_EQ(door.line_bytes().find("DETECTED!"), std::string::npos);
        EXPECT_EQ(folder.read("PEGOLA.dat"), before);
        EXPECT_FALSE(folder.has("PEGOLA.Err"));
    }
}

TEST_F(NetworkVisit, TheSameDoorUnderStdioOnAPty)
{
    folder.write("door32.sys", door32_sys("PTY CALLER", 60, 0, "0"));
    DoorSession door(folder, on_stdio_pty(folder));
    reach_menu(door);
    door.caller_types("4");
    ASSERT_TRUE(door.caller_sees("Door and Returning to Test BBS")) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("PTY CALLER", today(), " 0")), std::string::npos);
    // Compared after the exit, so it covers what the door restores on its normal way out; the next
    // test covers a crash.
    EXPECT_TRUE(door.line_settings_as_found()) << "the caller's pty is given back as it was";
    EXPECT_EQ(door.sysop_bytes().find("[F10]"), std::string::npos) << "no sysop console on any stream";
    EXPECT_EQ(door.line_bytes().find("[F10]"), std::string::npos) << "no status bar on the caller's stream";
}

// A BBS that shares its pty with the door gets it back as it was even when the door dies without a destructor
// running: blocking and canonical again.
TEST_F(NetworkVisit, ACrashUnderStdioGivesTheSharedPtyBackBlockingAndCanonical)
{
    folder.write("door32.sys", door32_sys("PTY CRASHER", 60, 0, "0"));
    DoorSession door(folder, on_stdio_pty(folder));
    reach_menu(door);
    // Non-blocking mode belongs to the open file description, which the host shares, so a door
    // that left it set would change the host's reads too. Asserting it here gives the last check
    // its meaning.
    ASSERT_FALSE(door.line_is_blocking()) << "the door made the shared pty non-blocking for the visit";
    door.signal(SIGSEGV);
    // SIGSEGV is 11 on Linux, so 139 is expected: the terminal is restored, yet the crash still
    // shows in the status and is not turned into a normal exit.
    EXPECT_EQ(door.wait_for_exit(), 128 + SIGSEGV);
    EXPECT_TRUE(door.line_settings_as_found());
    EXPECT_TRUE(door.line_is_blocking());
}

} // namespace
} // namespace pegola::e2e
