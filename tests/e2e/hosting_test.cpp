// The door behind stand-ins for the Linux boards sysops run: hosts that run a door on one pty, that turn
// its code page 437 into UTF-8 themselves, that want the door to connect to them, or that start it in
// another folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/door_session.h"
#include "tests/e2e/sysop_watcher.h"
#include "tests/support/unanswering_host.h"

namespace pegola::e2e {
namespace {

// Plays whole visits to the built door behind different kinds of host and checks what reached the
// caller, the sysop and the files, and with which status the door ended. A visit begins in a
// freshly set up folder; the test writes the drop file, and the player file where scores matter,
// before it creates a DoorSession, since that starts the door. The test then types its way through
// the screens, waits for the exit and looks at the files the door left. A derived fixture starts
// the door as Synchronet does, and the last tests run --check, which has to leave the folder as it
// was.
class HostedVisit : public ::testing::Test {
protected:
    HostedVisit()
    {
        // Choice 3, then the eight answers in the order setup asks for them. The paths are
        // absolute, so the configuration holds good when a test starts the door in another folder.
        folder.run_setup({"3", "Test BBS", "Ann", "Lee", (folder.path() / "door32.sys").string(),
                          (folder.path() / "color.ans").string(), (folder.path() / "mono.txt").string(), "1", "U"});
    }
    // The options come first and the configuration file last; a test that needs one more option
    // puts it in front, as the --check cases do. The file's full path makes the result independent
    // of the working directory.
    StartOptions on(Link link, std::vector<std::string> options = {}) const
    {
        StartOptions start;
        start.arguments = std::move(options);
        start.arguments.push_back((folder.path() / "Pegola.cfg").string());
        start.link = link;
        return start;
    }
    // Built before the constructor's body runs setup in it, and new for each test, as googletest
    // makes a fixture object per test. A DoorSession local to a test is gone before this folder
    // is.
    DoorFolder folder;
};

// The console's first sequences, which would only ever be drawn on the sysop's terminal.
constexpr std::string_view console_start = "\x1b[?7l";

TEST_F(HostedVisit, HandleMinusOneOnTheHostsPtyIsTheCallerOnStandardInputAndOutput)
{
    // As a board that runs every native door on one pty writes it: comm type 2, no descriptor.
    folder.write("door32.sys", door32_sys("PTY HOSTED", 60, 2, "-1"));
    // Takes the instructions away so that menu choice 3 fails in the middle of a visit, with the
    // caller's line already in use.
    std::filesystem::remove(folder.path() / "PEGOLA.HLP");
    DoorSession door(folder, on(Link::host_pty));
    reach_menu(door);
    door.caller_types("3");
    ASSERT_TRUE(door.caller_sees("Please notify SYSOP, Program failure in PEGOLA")) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 1);
    // Descriptors 0, 1 and 2 are all the caller's pty here, so a console or a report written to
    // standard output or error would turn up in line_bytes. The caller gets the general notice
    // alone; the cause and the file's name belong in the log.
    EXPECT_EQ(door.line_bytes().find(console_start), std::string::npos) << "no sysop console on the caller's screen";
    EXPECT_EQ(door.line_bytes().find("pegola:"), std::string::npos) << "no report on the caller's screen";
    EXPECT_EQ(door.line_bytes().find("PEGOLA.HLP"), std::string::npos);
    const std::string log = folder.read("PEGOLA.log");
    EXPECT_NE(log.find("pegola: DOOR32.SYS comm type 2 with handle -1 names no descriptor"), std::string::npos) << log;
    EXPECT_NE(log.find("pegola: failure 53: cannot open"), std::string::npos) << log;
    EXPECT_NE(log.find(today() + " "), std::string::npos) << "each line says when: " << log;
    EXPECT_TRUE(folder.has("PEGOLA.Err"));
}

TEST_F(HostedVisit, ATerminalHandleThatIsTheDoorsOwnStandardInputGetsNoSysopConsole)
{
    // A host that runs the door on the caller's tty and names it as a serial line by descriptor 0: the
    // door's terminal is the caller's, where no console may be drawn and no sysop key read.
    folder.write("door32.sys", door32_sys("ON MY TTY", 60, 1, "0"));
    // Comm type 1 with handle 0 gives the door a valid descriptor, unlike the -1 of the test
    // above; the door has to notice that it is the same terminal as its own standard input.
    DoorSession door(folder, on(Link::host_pty));
    reach_menu(door);
    EXPECT_EQ(door.line_bytes().find(console_start), std::string::npos) << "no sysop console on the caller's screen";
    // The top edge is 29 cells: a corner, 27 bars, a corner. It is sought in a single row, so a
    // console drawn over part of it would break the match. No patience is needed, as reach_menu
    // has already waited for the menu.
    EXPECT_TRUE(door.caller_sees("\xC9" + std::string(27, '\xCD') + "\xBB", 0ms))
        << "the menu's frame whole: " << door.describe();
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
    // The account is text with a blank before its digits, so a player with nothing has " 0" and
    // not "0".
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("ON MY TTY", today(), " 0")), std::string::npos)
        << folder.read("PEGOLA.dat");
}

// The title, the menu and the scores as the caller's terminal shows them, in code page 437 cells.
std::vector<std::string> screens_shown(DoorFolder& folder, const StartOptions& start)
{
    // The session lives only as long as this function, so one run's door has ended before the next
    // run opens the same folder. A visit that gets stuck returns a single string with the reason
    // instead of rows; callers compare the size first and print element 0.
    DoorSession door(folder, start);
    std::vector<std::string> rows;
    auto take_screen = [&](const char* label) {
        rows.push_back(label);
        // Rows count from 1. With its label a screen takes 26 elements, so three screens give 78.
        for (int row = 1; row <= 25; ++row) rows.push_back(door.caller_screen().row(row));
    };
    if (!door.caller_sees("PRESS [ENTER] TO CONTINUE")) return {"no title:\n" + door.describe()};
    take_screen("title");
    reach_menu(door);
    take_screen("menu");
    door.caller_types("2");
    // Waits for the prompt as well as the heading, because the prompt comes after the list;
    // copying the rows on the heading alone could catch a half-drawn screen.
    if (!door.caller_sees("Last Played") || !door.caller_sees("Press [ENTER] to continue...")) return {"no scores"};
    take_screen("scores");
    // Ends the door from the scores without going back through the menu; only the rows matter
    // here, so the exit status is not looked at.
    door.signal(SIGTERM);
    door.wait_for_exit();
    return rows;
}

TEST_F(HostedVisit, AHostThatTranslatesToUtf8ShowsEveryScreenInItsPlace)
{
    // The host runs the door on its pty with handle -1 and turns the door's code page 437 into UTF-8 for a
    // terminal of today, which leaves the cursor where it was on a clear and swallows unfinished sequences.
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("FIRST PLACE", today(), " 900") +
                                   quoted("TRANSLATED", today(), " 10"));
    folder.write("door32.sys", door32_sys("TRANSLATED", 60, 2, "-1"));
    const std::vector<std::string> reference = screens_shown(folder, on(Link::host_pty));
    // 3 x (1 label + 25 rows) = 78. It has to be an ASSERT: after a failed visit there is one
    // element, and the comparison below would have nothing to stand on.
    ASSERT_EQ(reference.size(), 78u) << reference[0];
    struct Case {
        const char* label;
        std::vector<std::string> options;
    };
    // Both ways must give the same picture: with the host translating, the door still has to send
    // code page 437, even when it is told to find out for itself and the terminal answers its
    // cursor query.
    const Case cases[] = {{"the default character set", {}}, {"--charset auto", {"--charset", "auto"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StartOptions start = on(Link::host_pty, c.options);
        start.host_translates_cp437 = true;
        start.caller_encoding = testing::CallerScreen::Encoding::utf8;
        start.answers_cursor_query = true;
        const std::vector<std::string> shown = screens_shown(folder, start);
        ASSERT_EQ(shown.size(), reference.size()) << shown[0];
        // The index runs over labels and rows together: 0 is the title's label, 26 the menu's, 52
        // the scores'. A difference reported at 30 is thus the menu's row 4.
        for (std::size_t row = 0; row < shown.size(); ++row) EXPECT_EQ(shown[row], reference[row]) << "row " << row;
    }
}

// A board that stores UTF-8 names, on one pty turning the door's code page 437 into UTF-8: the caller whose
// record an older door saved under the name's UTF-8 bytes keeps it, sees the name in its form, and leaves it
// saved in that form; the other Tomá is another player.
TEST_F(HostedVisit, AUtf8NameKeepsTheRecordAnOlderDoorSavedAndIsShownAndSavedInItsForm)
{
    const std::string tomas = "Tom\xA0\xAE"
                              "161\xAF";
    const std::string tomaz = quoted("Tom\xA0\xAE"
                                     "17E\xAF",
                                     "12-01-2000", " 300");
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("Tom\xC3\xA1\xC5\xA1", "12-02-2000", " 1500") + tomaz);
    folder.write("door32.sys", door32_sys("Tom\xC3\xA1\xC5\xA1", 60, 2, "-1"));
    StartOptions start = on(Link::host_pty);
    start.host_translates_cp437 = true;
    start.caller_encoding = testing::CallerScreen::Encoding::utf8;
    DoorSession door(folder, start);
    ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE")) << door.describe();
    door.caller_types("\r");
    ASSERT_TRUE(door.caller_sees("YOUR GAME STATISTICS")) << door.describe();
    EXPECT_TRUE(door.caller_sees(std::string(22, ' ') + tomas, 0ms)) << door.describe();
    EXPECT_TRUE(door.caller_sees("Account = $1,500", 0ms)) << door.describe();
    EXPECT_TRUE(door.caller_sees("Last played 12-02-2000", 0ms)) << door.describe();
    EXPECT_FALSE(door.caller_sees("Your name was not found", 0ms)) << door.describe();
    door.caller_types("\r");
    ASSERT_TRUE(door.caller_sees("of your choice:")) << door.describe();
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_EQ(folder.read("PEGOLA.dat"), quoted("", today(), "") + quoted(tomas, today(), " 1500") + tomaz);
}

TEST_F(HostedVisit, APlainTextCallerOnATerminalOfTodaySeesTheWholeTitle)
{
    // Emulation 0: no screen clear follows the RIP probe, whose unfinished sequence would swallow the title.
    folder.write("door32.sys", door32_sys("PLAIN TEXT", 60, 2, "-1", 0));
    StartOptions start = on(Link::host_pty);
    start.host_translates_cp437 = true;
    start.caller_encoding = testing::CallerScreen::Encoding::utf8;
    DoorSession door(folder, start);
    // reach_menu is for colour callers, so this visit stops at the title's prompt. Once that is
    // there the lines above it have been drawn, and the two checks that follow need no patience.
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue...")) << door.describe();
    EXPECT_TRUE(door.caller_sees("*        PEGOLA         *", 0ms)) << door.describe();
    EXPECT_TRUE(door.caller_sees("*************************", 0ms)) << door.describe();
    // SIGTERM is an orderly end for the door, hence status 0 and not death by a signal.
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_for_exit(), 0);
}

TEST_F(HostedVisit, ReportsGoWhereTheSysopReadsThem)
{
    // A handle that is no descriptor: one report, on standard error (where else the caller is, nobody
    // knows) unless --log names a file.
    folder.write("door32.sys", door32_sys("NOBODY", 60, 2, "200"));
    const std::string report = "pegola: Handle 200 is not an open descriptor";
    struct Case {
        const char* label;
        Link link;
        std::vector<std::string> options;
        bool on_sysop_terminal;
        const char* log_file; // where the report is written, if in a file
    };
    // A full path, so that the door and the check after it mean the same file.
    const std::string own_log = (folder.path() / "reports.txt").string();
    // The socket link leaves standard error on the sysop's terminal, while on the host's pty it is
    // the caller's screen. The cases also cover both spellings, --log FILE and --log=FILE.
    const Case cases[] = {
        {"standard error is the sysop's terminal", Link::door32_socket, {}, true, nullptr},
        {"--log names a file", Link::door32_socket, {"--log", own_log}, false, "reports.txt"},
        {"--log on a host that runs the door on one pty", Link::host_pty, {"--log=" + own_log}, false, "reports.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one folder: a log left by the case before could satisfy a check that
        // this one should fail. Removing a file that is not there is no error.
        std::filesystem::remove(folder.path() / "PEGOLA.log");
        std::filesystem::remove(own_log);
        DoorSession door(folder, on(c.link, c.options));
        // Status 3 stands for a line that cannot be used; failures such as a file that cannot be
        // opened end with 1 in the tests around this one.
        EXPECT_EQ(door.wait_for_exit(), 3);
        EXPECT_EQ(door.sysop_sees(report, 0ms), c.on_sysop_terminal) << door.sysop_bytes();
        EXPECT_EQ(door.line_bytes().find("pegola:"), std::string::npos) << door.line_bytes();
        // Without a log file named, the report must not have gone to the default log either.
        if (c.log_file) EXPECT_NE(folder.read(c.log_file).find(report), std::string::npos) << folder.read(c.log_file);
        else EXPECT_FALSE(folder.has("PEGOLA.log"));
    }
}

TEST_F(HostedVisit, WithStdioAReportBeforeTheDropFileIsReadStaysOffTheCallersPty)
{
    // --stdio names the caller's line before anything is read: a drop file that cannot be read is the
    // sysop's to hear of, in the log, not the caller's, with the machine's paths in it.
    StartOptions start = on(Link::host_pty, {"--stdio", "-d", (folder.path() / "gone.sys").string()});
    // The configuration itself can be read, since on() adds its real path; only the drop file
    // named with -d is missing.
    DoorSession door(folder, start);
    EXPECT_EQ(door.wait_for_exit(), 1);
    EXPECT_EQ(door.line_bytes().find("pegola:"), std::string::npos) << door.line_bytes();
    EXPECT_EQ(door.line_bytes().find("gone.sys"), std::string::npos) << door.line_bytes();
    ASSERT_TRUE(folder.has("PEGOLA.log"));
    EXPECT_NE(folder.read("PEGOLA.log").find("gone.sys"), std::string::npos) << folder.read("PEGOLA.log");
    EXPECT_TRUE(folder.has("PEGOLA.Err"));
}

TEST_F(HostedVisit, TheDoorConnectsToAHostThatListensAndAHangUpThereSavesTheGame)
{
    // The host's own socket mode: the drop file's port means nothing, the door connects to the host's port.
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("CALLED BACK", "01-01-2026", " 30"));
    // Comm type 0 would make this a local caller. The visit reaches the caller only if --connect
    // counts for more than the drop file.
    folder.write("door32.sys", door32_sys("CALLED BACK", 60, 0, "0"));
    DoorSession door(folder, on(Link::connect_back));
    reach_menu(door);
    door.caller_types("1");
    // The hang-up has to come in the middle of a game, so the test waits for the game's own screen
    // first.
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)")) << door.describe();
    EXPECT_EQ(door.line_bytes().find('\xff'), std::string::npos) << "no telnet unless asked";
    door.caller_hangs_up();
    EXPECT_EQ(door.wait_for_exit(), 0);
    // The old date is what proves the save: the record went in with 01-01-2026 and must come out
    // with today's date and the same account of 30. With today's date from the start, an untouched
    // file would pass.
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("CALLED BACK", today(), " 30")), std::string::npos)
        << folder.read("PEGOLA.dat");
}

TEST_F(HostedVisit, ADaemonsSharedTerminalGetsNoSysopConsole)
{
    // A board whose daemon hands every node its own descriptors 0-2 (its terminal) and wants the door to
    // connect back: the console belongs on a terminal that is the door's own, and this one is not.
    folder.write("door32.sys", door32_sys("DAEMON NODE", 60, 0, "0"));
    StartOptions start = on(Link::connect_back);
    start.on_daemon_terminal = true;
    DoorSession door(folder, start);
    reach_menu(door);
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_EQ(door.sysop_bytes().find(console_start), std::string::npos) << door.sysop_bytes();
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("DAEMON NODE", today(), " 0")), std::string::npos);
}

TEST_F(HostedVisit, AConnectionThatCannotBeMadeIsOneReportAndExitStatusThree)
{
    // A port nobody listens on: bound, never listened on, closed again.
    const int unused = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(unused, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(unused, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(unused);
    const std::string refused = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    folder.write("door32.sys", door32_sys("NOBODY", 60, 2, "-1"));
    struct Case {
        std::string address;
        std::string report;
    };
    const Case cases[] = {
        {refused, "pegola: cannot connect to " + refused + ": Connection refused"},
        {"127.0.0.1", "pegola: cannot connect to 127.0.0.1: not HOST:PORT"},
        {"::1:23", "pegola: cannot connect to ::1:23: not HOST:PORT"},
        {"127.0.0.1:99999", "pegola: cannot connect to 127.0.0.1:99999: the port is not one of 1 to 65535"},
    };
    const std::string before = folder.read("PEGOLA.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        DoorSession door(folder, on(Link::door32_socket, {"--connect", c.address}));
        EXPECT_EQ(door.wait_for_exit(), 3);
        EXPECT_NE(door.sysop_bytes().find(c.report), std::string::npos) << door.sysop_bytes();
        EXPECT_TRUE(door.line_bytes().empty());
        EXPECT_FALSE(folder.has("PEGOLA.Err"));
        EXPECT_EQ(folder.read("PEGOLA.dat"), before);
    }
}

TEST_F(HostedVisit, TheBbsSignalOrF10EndsConnectsWaitAtOnce)
{
    testing::UnansweringHost bbs;
    ASSERT_TRUE(bbs.full()) << "the host answers after all";
    folder.write("door32.sys", door32_sys("WAITER", 60, 0, "0"));
    struct Case {
        const char* label;
        int signal; // 0: F10 on the sysop's terminal
        const char* reason;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, "the BBS ended the door"},
        {"SIGHUP", SIGHUP, "the BBS ended the door"},
        {"F10", 0, "F10 on the sysop's console"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DoorSession door(folder, on(Link::door32_socket, {"--connect", bbs.address()}));
        EXPECT_FALSE(door.sysop_sees("cannot connect", 500ms)) << "still waiting for the BBS";
        if (c.signal != 0) door.signal(c.signal);
        else door.sysop_types("\x1b[21~");
        EXPECT_EQ(door.wait_for_exit(5s), 3) << "not the wait's 10 seconds: " << door.sysop_bytes();
        EXPECT_NE(door.sysop_bytes().find("pegola: cannot connect to " + bbs.address() + ": given up: " + c.reason),
                  std::string::npos)
            << door.sysop_bytes();
        EXPECT_FALSE(folder.has("PEGOLA.Err"));
    }
}

TEST_F(HostedVisit, DashCIsTheDoorsFolderWhereverTheHostStartsIt)
{
    // The host starts its doors in its own program's folder.
    DoorFolder host_folder;
    // A new DoorFolder comes with the instructions in it. Without them this one is empty, so that
    // is_empty at the end shows whether the door wrote anything here.
    std::filesystem::remove(host_folder.path() / "PEGOLA.HLP");
    folder.write("door32.sys", door32_sys("FAR AWAY", 60, 2, std::to_string(door32_handle)));
    StartOptions start;
    start.link = Link::door32_socket;
    start.working_directory = host_folder.path();
    // The drop file and the configuration are named without a folder on purpose: they can be found
    // only if -C takes effect before either is opened.
    start.arguments = {"-C", folder.path().string(), "-d", "door32.sys", "Pegola.cfg"};
    DoorSession door(folder, start);
    reach_menu(door);
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("FAR AWAY", today(), " 0")), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(host_folder.path())) << "nothing is read or written where it started";

    // The other options stay as they were, the working directory among them. The long form
    // --folder is tried with a folder that does not exist.
    start.arguments = {"--folder", (folder.path() / "gone").string(), "Pegola.cfg"};
    DoorSession lost(folder, start);
    // A status of its own, apart from the 1 of a failed visit and the 3 of an unusable line. The
    // door must not carry on in the folder it was started in, although a relative Pegola.cfg would
    // be looked for there.
    EXPECT_EQ(lost.wait_for_exit(), 64);
    EXPECT_NE(lost.sysop_bytes().find("pegola: cannot enter the door's folder " + (folder.path() / "gone").string() +
                                      ": No such file or directory"),
              std::string::npos)
        << lost.sysop_bytes();
    EXPECT_TRUE(lost.line_bytes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(host_folder.path()));
}

// Behind a stand-in for WWIV 5.9 in its default exec mode, "DOOR32 (Socket)": comm type 0 with the caller's
// live socket as the handle, the time left in seconds, descriptors 0-2 on wwivd's own terminal.
TEST_F(HostedVisit, WwivsDefaultModeServesTheCallerOnTheSocketWithTheMinutesItGranted)
{
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("JANE ROE", "01-01-2026", " 40"));
    folder.write("door32.sys", wwiv_door32_sys("JANE ROE", 480));
    DoorSession door(folder, on(Link::wwiv_socket));
    reach_menu(door);
    const ToolOutcome who = run_sysop_tool({"--folder", folder.path().string(), "who"});
    EXPECT_NE(who.out.find("\n1     JANE ROE  6        menu   "), std::string::npos)
        << "480 seconds are 8 minutes, 2 kept back as for every drop file: " << who.out;
    EXPECT_NE(door.negotiation().find("\xff\xfb\x01"), std::string::npos) << "telnet on, as on any socket";
    door.caller_types("1");
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)")) << door.describe();
    door.caller_hangs_up();
    EXPECT_EQ(door.wait_for_exit(5s), 0) << "a hang-up ends the visit; node and door do not stay";
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("JANE ROE", today(), " 40")), std::string::npos)
        << folder.read("PEGOLA.dat");
    EXPECT_EQ(door.sysop_bytes().find(console_start), std::string::npos) << "nothing drawn on wwivd's terminal";
    EXPECT_NE(door.sysop_bytes().find("pegola: DOOR32.SYS names WWIV, whose comm type 0 hands over the caller's "
                                      "socket"),
              std::string::npos)
        << "said once where wwivd logs: " << door.sysop_bytes();
}

// Behind a stand-in for Synchronet: its socket passthru (the caller's keys without telnet, the door on
// /dev/null and a pipe), turning the door's code page 437 into UTF-8 for a terminal of today, as it does
// unless the program is set to binary I/O; with the README's recipe line.
class SynchronetVisit : public HostedVisit {
protected:
    SynchronetVisit()
    {
        // Runs after the base class has set up the folder. The name is in capitals while setup was
        // told door32.sys; on a file system that tells them apart these are two files, which is
        // why the arguments name this one with -d. A test may write it again before it starts the
        // door.
        folder.write("DOOR32.SYS", synchronet_door32_sys("SYNC CALLER", 60, 2, std::to_string(door32_handle)));
    }
    // Extra options go between the drop file and the configuration, which stays last. Pegola.cfg
    // is relative and the door starts in /, so it is found through -C alone.
    StartOptions behind_synchronet(Link link = Link::passthru, std::vector<std::string> extra = {}) const
    {
        StartOptions start;
        start.link = link;
        start.arguments = {"-C", folder.path().string(), "-d", (folder.path() / "DOOR32.SYS").string()};
        start.arguments.insert(start.arguments.end(), extra.begin(), extra.end());
        start.arguments.push_back("Pegola.cfg");
        start.working_directory = "/";
        start.host_translates_cp437 = true;
        start.caller_encoding = testing::CallerScreen::Encoding::utf8;
        return start;
    }
};

TEST_F(SynchronetVisit, TheSocketCarriesNoTelnetAndEveryScreenIsInItsPlace)
{
    // The date is already today's because several visits follow: a visit that brings the date up
    // to date then changes nothing, and the second run lists the same scores as the first.
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("SYNC CALLER", today(), " 20"));
    // The reference goes over the same passthru, but with no translation and a code page 437
    // terminal, so that a difference between the runs can only come from the host's translation
    // and the UTF-8 terminal.
    StartOptions bbs_caller = behind_synchronet();
    bbs_caller.host_translates_cp437 = false;
    bbs_caller.caller_encoding = testing::CallerScreen::Encoding::cp437;
    const std::vector<std::string> reference = screens_shown(folder, bbs_caller);
    const std::vector<std::string> shown = screens_shown(folder, behind_synchronet());
    ASSERT_EQ(reference.size(), 78u) << reference[0];
    ASSERT_EQ(shown.size(), reference.size()) << shown[0];
    for (std::size_t row = 0; row < shown.size(); ++row) EXPECT_EQ(shown[row], reference[row]) << "row " << row;

    DoorSession door(folder, behind_synchronet());
    reach_menu(door);
    // 0xFF opens every telnet command, and neither these screens nor this caller's name contain
    // it, so a single one would be an offer.
    EXPECT_EQ(door.line_bytes().find('\xff'), std::string::npos) << "no telnet offer reaches the caller as text";
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(door.sysop_bytes().find("pegola: DOOR32.SYS names Synchronet, whose socket carries plain bytes: "
                                      "telnet off"),
              std::string::npos)
        << "said once on the pipe the host logs: " << door.sysop_bytes();
}

TEST_F(SynchronetVisit, A0xFFGoesOutOnceAndAHangUpClosesThePassthruAndSavesTheGame)
{
    // The one byte that telnet treats differently: a door speaking telnet sends it twice, a plain
    // line carries it once.
    const std::string name = "SYNC\xff";
    folder.write("DOOR32.SYS", synchronet_door32_sys(name, 60, 2, std::to_string(door32_handle)));
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted(name, "01-01-2026", " 70"));
    DoorSession door(folder, behind_synchronet());
    reach_menu(door);
    // The carriage return straight after the name shows that one 0xFF was sent there; the next
    // check rules out a doubled one anywhere in the visit.
    EXPECT_NE(door.line_bytes().find(std::string(22, ' ') + name + "\r"), std::string::npos)
        << "the host escapes it on the way out itself";
    EXPECT_EQ(door.line_bytes().find(name + "\xff"), std::string::npos);
    door.caller_types("1");
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)")) << door.describe();
    // On this link a hang-up closes the connection and sends no signal, so the door has to learn
    // of it from the socket itself.
    door.caller_hangs_up();
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted(name, today(), " 70")), std::string::npos)
        << folder.read("PEGOLA.dat");
}

TEST_F(SynchronetVisit, ADoorThatCannotStartShowsTheCallerTheFailureAndNamesTheFileAndLine)
{
    // The champion file is read before the drop file names the caller's line: the line is opened all the
    // same, so the caller is not sent back to the board's prompt without a word.
    folder.write("champion.txt", "");
    DoorSession door(folder, behind_synchronet());
    ASSERT_TRUE(door.caller_sees("Please notify SYSOP, Program failure in PEGOLA")) << door.describe();
    EXPECT_TRUE(door.caller_sees("Error  62", 0ms)) << door.describe();
    EXPECT_TRUE(door.caller_sees("Door and Returning to Test BBS")) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 1);
    EXPECT_NE(
        door.sysop_bytes().find("pegola: failure 62: ./champion.txt, line 1: a record ends before its third field"),
        std::string::npos)
        << door.sysop_bytes();
    EXPECT_EQ(door.line_bytes().find("champion.txt"), std::string::npos) << "no path on the caller's screen";
    EXPECT_TRUE(folder.has("PEGOLA.Err"));
}

TEST_F(SynchronetVisit, InterceptedIoOnAPtyWithStdio)
{
    // Synchronet's other way: the door on a pty of its own (comm type 0, handle -1), SIGHUP on a hang-up.
    folder.write("DOOR32.SYS", synchronet_door32_sys("PTY SYNC", 60, 0, "-1"));
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("PTY SYNC", "01-01-2026", " 50"));
    DoorSession door(folder, behind_synchronet(Link::host_pty, {"--stdio"}));
    reach_menu(door);
    door.caller_types("1");
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)")) << door.describe();
    ASSERT_TRUE(door.caller_screen_shows([](const testing::CallerScreen& screen) {
        return screen.row(4).find("ACCOUNT: $50") != std::string::npos;
    })) << "the game screen in its place: "
        << door.describe();
    // The pty stays open and only the signal tells of the hang-up. The game must be saved as it is
    // when a connection closes: the date moves from 01-01-2026 to today and the account stays 50.
    door.signal(SIGHUP);
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("PTY SYNC", today(), " 50")), std::string::npos)
        << folder.read("PEGOLA.dat");
}

// Every file of the folder with its bytes, to show that a check changed none.
std::map<std::string, std::string> files_of(const DoorFolder& folder)
{
    std::map<std::string, std::string> files;
    // Looks at the folder itself, not below it. Two of these maps are equal only if the names and
    // the contents both match, so a file added or removed shows as well as a changed one.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files[entry.path().filename().string()] = folder.read(entry.path().filename().string());
    return files;
}

bool screen_has(const testing::CallerScreen& screen, std::string_view text)
{
    // Looks row by row, so a text that wraps onto the next row is not found.
    for (int row = 1; row <= 25; ++row)
        if (screen.row(row).find(text) != std::string::npos) return true;
    return false;
}

// The check's report as the caller's 80x25 screen shows it, one page at a time: the rows of each page
// while its prompt is up, ENTER between pages, until the last page's prompt.
std::string check_pages_shown(DoorSession& door)
{
    constexpr std::string_view more = "Press [ENTER] to continue...";
    constexpr std::string_view last = "Press ENTER to end the check.";
    std::string shown;
    for (int page = 1; page <= 5; ++page) {
        if (!door.caller_screen_shows([&](const testing::CallerScreen& screen) {
                return screen_has(screen, more) || screen_has(screen, last);
            }))
            return shown + "(no prompt on page " + std::to_string(page) + ")";
        for (int row = 1; row <= 25; ++row) shown += door.caller_screen().row(row) + "\n";
        if (screen_has(door.caller_screen(), last)) return shown;
        // The last row of the report above the prompt: a heading there has lost its rows to the next page.
        for (int row = 25; row >= 1; --row) {
            const std::string text = door.caller_screen().row(row);
            const std::size_t end = text.find_last_not_of(' ');
            if (end == std::string::npos || text.find(more) != std::string::npos) continue;
            if (text[end] == ':') shown += "(a heading at the foot of page " + std::to_string(page) + ")\n";
            break;
        }
        door.caller_types("\r");
        if (!door.caller_screen_shows([&](const testing::CallerScreen& screen) { return !screen_has(screen, more); }))
            return shown + "(page " + std::to_string(page) + " stays)";
    }
    return shown + "(more than 5 pages)";
}

TEST_F(HostedVisit, CheckShowsTheCallerHowTheDoorWasStartedAndWhatToMend)
{
    struct Case {
        const char* label;
        Link link;
        std::string drop_file;
        std::vector<std::string> options;
        std::vector<std::string> shown; // each in one line of the report
    };
    const Case cases[] = {
        {"a host that runs the door on its pty",
         Link::host_pty,
         door32_sys("CHECKER", 60, 2, "-1"),
         {},
         {"Descriptors: 0 a terminal (/dev/pts/", "comm type \"2\", handle \"-1\"", "written by \"Stand-in BBS 1.0\"",
          "caller \"CHECKER\", 58 minutes left, colour", "Line: standard input and output", "Telnet: off",
          "Character set: code page 437 (--charset)", "RIP probe: no answer", "PEGOLA.dat may be written",
          "Nothing to mend was found."}},
        {"a host that writes comm type 0 for a door on its pty",
         Link::host_pty,
         door32_sys("CHECKER", 60, 0, "0"),
         {},
         {"Line: none: a local caller", "comm type 0 is a local caller; a caller on standard I/O needs --stdio"}},
        {"a socket nobody negotiates on",
         Link::door32_socket,
         door32_sys("CHECKER", 60, 2, std::to_string(door32_handle)),
         {"--charset", "auto"},
         {"a connected socket (127.0.0.1:", "Line: socket 7 the BBS handed over, telnet on",
          "the caller sent DO SGA, WILL TTYPE", "Character set: code page 437 (auto)"}},
        {"behind Synchronet's passthru",
         Link::passthru,
         synchronet_door32_sys("CHECKER", 60, 2, std::to_string(door32_handle)),
         {},
         {"Descriptors: 0 /dev/null", "1 /dev/null", "2 a pipe", "\"Synchronet BBS for Linux  Version 3.22a\"",
          "DOOR32.SYS names Synchronet, whose socket carries plain bytes", "Telnet: off"}},
        {"a UTF-8 terminal told code page 437",
         Link::stdio_pty,
         door32_sys("CHECKER", 60, 2, "-1"),
         {},
         {"character: ESC[1;2R", "so the terminal shows UTF-8", "nothing between translates: --charset auto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        folder.write("door32.sys", c.drop_file);
        const auto before = files_of(folder);
        StartOptions start = on(c.link, c.options);
        start.arguments.insert(start.arguments.begin(), "--check");
        start.answers_cursor_query = true;
        if (c.link == Link::stdio_pty) start.caller_encoding = testing::CallerScreen::Encoding::utf8;
        DoorSession door(folder, start);
        // Longer than a screen: every line of it is on one of the pages the caller's terminal shows
        // (the sysop's console's, for a local caller), its first line and its last included.
        const std::string pages = check_pages_shown(door);
        for (const std::string& text : c.shown) EXPECT_NE(pages.find(text), std::string::npos) << text << "\n" << pages;
        for (const char* text : {"PEGOLA --check: how the BBS started the door", "Folder: ", "Configuration: "})
            EXPECT_NE(pages.find(text), std::string::npos) << text << "\n" << pages;
        EXPECT_TRUE(pages.find("To mend:") != std::string::npos || pages.find("Nothing to mend") != std::string::npos)
            << pages;
        door.caller_types("x");
        ASSERT_TRUE(door.caller_sees("Press ENTER to end the check."));
        EXPECT_TRUE(door.running()) << "only ENTER ends it";
        door.caller_types("\r");
        EXPECT_EQ(door.wait_for_exit(), 0);
        EXPECT_EQ(files_of(folder), before) << "no file is touched";
        EXPECT_EQ(door.line_bytes().find("PEGOLA SCORES"), std::string::npos);
    }
}

TEST_F(HostedVisit, CheckNamesTheFilesTheBbsUserCannotWriteAndHowToMendIt)
{
    if (const std::string why = why_unprivileged_cannot_run(); !why.empty()) GTEST_SKIP() << why;
    folder.write("door32.sys", door32_sys("CHECKER", 60, 2, "-1"));
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0555));
    StartOptions start = on(Link::host_pty, {"--check"});
    start.unprivileged = true;
    DoorSession door(folder, start);
    const std::string pages = check_pages_shown(door);
    door.caller_types("\r");
    const int status = door.wait_for_exit();
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    EXPECT_EQ(status, 0) << pages;
    for (const char* text : {"PEGOLA.dat cannot be written: Permission denied", "color.ans cannot be written",
                             "bulletins' folders (chown -R)"})
        EXPECT_NE(pages.find(text), std::string::npos) << text << "\n" << pages;
}

// A lock file that other users may open, and --log naming the door's own player file: --check names both
// among what to mend, and changes neither.
TEST_F(HostedVisit, CheckNamesALockFileOpenToOthersAndALogThatIsTheDoorsOwnFile)
{
    folder.write("door32.sys", door32_sys("CHECKER", 60, 2, "-1"));
    folder.write("PEGOLA.lck", "");
    ::chmod((folder.path() / "PEGOLA.lck").c_str(), 0644);
    const std::string players = folder.read("PEGOLA.dat");
    DoorSession door(folder, on(Link::host_pty, {"--check", "--log", "PEGOLA.dat"}));
    const std::string pages = check_pages_shown(door);
    door.caller_types("\r");
    EXPECT_EQ(door.wait_for_exit(), 0) << pages;
    for (const char* text : {"  - PEGOLA.lck is open to users outside the folder's owner and group (its mode",
                             "  - --log PEGOLA.dat is the door's own ./PEGOLA.dat: the door writes no report"})
        EXPECT_NE(pages.find(text), std::string::npos) << text << "\n" << pages;
    EXPECT_EQ(pages.find("Nothing to mend"), std::string::npos) << pages;
    EXPECT_EQ(folder.read("PEGOLA.dat"), players);
    struct stat lock {};
    ASSERT_EQ(::stat((folder.path() / "PEGOLA.lck").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 07777, 0644u);
}

TEST_F(HostedVisit, CheckWithoutALineReportsOnStandardErrorWithStatusThree)
{
    DoorFolder elsewhere;
    // Emptied for the same reason as the host's folder in the -C test: whatever is in it
    // afterwards came from the door.
    std::filesystem::remove(elsewhere.path() / "PEGOLA.HLP");
    folder.write("door32.sys", door32_sys("CHECKER", 60, 2, "-1"));
    struct Case {
        const char* label;
        Link link;
        std::string drop_file;
        std::vector<std::string> arguments;
        std::vector<std::string> reported;
    };
    // Each case pairs what went wrong with the advice that fits it. Handle 9 is open to nobody, as
    // the connection is handed over as 7. In the last case the configuration has a full path but
    // the drop file is looked for below the working directory, so the advice names the folder to
    // give to -C.
    const Case cases[] = {
        {"a socket handle that is no descriptor",
         Link::door32_socket,
         door32_sys("CHECKER", 60, 2, "9"),
         {"--check", (folder.path() / "Pegola.cfg").string()},
         {"pegola: check: Line: cannot be used: Handle 9 is not an open descriptor",
          "pegola: check:   - the caller seems to be on standard input and output: add --stdio"}},
        {"--stdio left on behind a socket the BBS hands over",
         Link::passthru,
         synchronet_door32_sys("CHECKER", 60, 2, std::to_string(door32_handle)),
         {"--check", "--stdio", (folder.path() / "Pegola.cfg").string()},
         {"pegola: check: Line: cannot be used: Standard input is /dev/null",
          "pegola: check:   - the drop file hands over socket 7: leave out --stdio"}},
        {"started outside the door's folder with no drop file there",
         Link::door32_socket,
         door32_sys("CHECKER", 60, 2, "-1"),
         {"--check", "-d", "gone/door32.sys", (folder.path() / "Pegola.cfg").string()},
         {"pegola: check: Cannot go on: failure 76: cannot open ./gone/door32.sys",
          "pegola: check:   - start the door in its folder: -C " + folder.path().string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        folder.write("door32.sys", c.drop_file);
        const auto before = files_of(folder);
        StartOptions start;
        start.link = c.link;
        start.working_directory = elsewhere.path();
        start.arguments = c.arguments;
        DoorSession door(folder, start);
        // The third case ends with 3 as well, although a drop file that cannot be opened gives 1
        // on a visit: under --check, 3 means that there was no line to show the report on.
        EXPECT_EQ(door.wait_for_exit(), 3);
        for (const std::string& text : c.reported)
            EXPECT_NE(door.sysop_bytes().find(text), std::string::npos) << text << "\n" << door.sysop_bytes();
        // Someone who already passes --stdio must not be told to use it.
        if (std::find(c.arguments.begin(), c.arguments.end(), "--stdio") != c.arguments.end()) {
            EXPECT_EQ(door.sysop_bytes().find("use --stdio"), std::string::npos) << door.sysop_bytes();
        }
        EXPECT_TRUE(door.line_bytes().empty());
        EXPECT_EQ(files_of(folder), before);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
}

// Each README entry behind its board's stand-in, checked as the sysop would: the entry as written gets
// "Nothing to mend", and each setting a sysop may get wrong there gets the mend that puts it right.
struct AdviceCase {
    const char* label;
    Link link;
    std::string drop_file; // as door32.sys
    std::vector<std::string> options;
    bool host_translates_cp437;
    testing::CallerScreen::Encoding caller;
    const char* mend; // nullptr: nothing to mend
};

bool is_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xc2 && lead <= 0xdf ? 2
                                   : lead >= 0xe0 && lead <= 0xef ? 3
                                   : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                                  : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return false;
        at += length;
    }
    return true;
}

TEST_F(HostedVisit, CheckOnStandardErrorWritesSafeUtf8)
{
    // The sysop's terminal reads UTF-8: a name the door keeps in code page 437 is turned back, a byte that would
    // be a C1 control (0x9B, the one-byte CSI) never reaches it, and a long path is cut between characters.
    // The 60th character of the path, where the report cuts it, is the first two-byte one.
    const std::size_t padding = std::max<std::size_t>(1, 57 - std::min<std::size_t>(56, folder.path().string().size()));
    const std::filesystem::path deep =
        folder.path() / std::string(padding, 'x') / "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    std::filesystem::create_directories(deep);
    std::string drop = door32_sys("Jos\xC3\xA9", 60, 2, "9");
    drop.replace(drop.find("Stand-in BBS 1.0"), 16, "Evil\x9B[2J BBS");
    const std::string drop_path = (deep / "door32.sys").string();
    {
        DoorFolder scratch;
        scratch.write("door32.sys", drop);
        std::filesystem::copy_file(scratch.path() / "door32.sys", drop_path);
    }
    StartOptions start = on(Link::door32_socket, {"--check", "-d", drop_path});
    DoorSession door(folder, start);
    EXPECT_EQ(door.wait_for_exit(), 3);
    const std::string& err = door.sysop_bytes();
    EXPECT_NE(err.find("pegola: check:   caller \"Jos\xC3\xA9\""), std::string::npos) << err;
    EXPECT_NE(err.find("x/\xC3\xA9..."), std::string::npos) << "cut after the whole character: " << err;
    EXPECT_TRUE(is_utf8(err)) << err;
    EXPECT_EQ(err.find('\x9b'), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_NE(err.find("written by \"Evil\xC2\xA2[2J BBS\""), std::string::npos)
        << "its code page 437 cent sign: " << err;
}

// The pages' rows run together, a row's blanks and the next one's indent as one blank: a long line of the
// report, wrapped across rows, reads whole.
std::string flowing(std::string_view pages)
{
    std::string text;
    for (std::size_t at = 0; at < pages.size();) {
        if (pages[at] != ' ' && pages[at] != '\n') {
            text += pages[at++];
            continue;
        }
        std::size_t end = at;
        while (end < pages.size() && (pages[end] == ' ' || pages[end] == '\n')) ++end;
        text += ' ';
        at = end;
    }
    return text;
}

class CheckAdvice : public HostedVisit {
protected:
    void expect_advice(const std::vector<AdviceCase>& cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            folder.write("door32.sys", c.drop_file);
            StartOptions start;
            start.link = c.link;
            start.arguments = {"--check", "-C", folder.path().string(), "-d", "door32.sys"};
            start.arguments.insert(start.arguments.end(), c.options.begin(), c.options.end());
            start.arguments.push_back("Pegola.cfg");
            start.working_directory = "/";
            start.host_translates_cp437 = c.host_translates_cp437;
            start.caller_encoding = c.caller;
            start.answers_cursor_query = true;
            DoorSession door(folder, start);
            const std::string pages = flowing(check_pages_shown(door));
            door.caller_types("\r");
            EXPECT_EQ(door.wait_for_exit(), 0) << pages;
            EXPECT_EQ(pages.find("at the foot of page"), std::string::npos) << pages;
            if (!c.mend) {
                EXPECT_NE(pages.find("Nothing to mend was found."), std::string::npos) << pages;
                EXPECT_EQ(pages.find("To mend:"), std::string::npos) << pages;
            } else {
                EXPECT_NE(pages.find("To mend:"), std::string::npos) << pages;
                EXPECT_NE(pages.find(c.mend), std::string::npos) << c.mend << "\n" << pages;
            }
        }
    }
    static constexpr auto utf8 = testing::CallerScreen::Encoding::utf8;
    static constexpr auto cp437 = testing::CallerScreen::Encoding::cp437;
};

TEST_F(CheckAdvice, EnigmasEntriesAsTheReadmeGivesThem)
{
    // A local door on the board's pty, comm type 2 with handle -1; encoding: cp437 turns the door's bytes into
    // each caller's encoding, encoding: utf8 passes them as UTF-8 (and turns them to CP437 for such a caller).
    const std::string drop = door32_sys("CHECKER", 60, 2, "-1");
    expect_advice({
        {"encoding: cp437, the default charset", Link::host_pty, drop, {"--stdio"}, true, utf8, nullptr},
        {"encoding: cp437 on a CP437 terminal", Link::host_pty, drop, {"--stdio"}, true, cp437, nullptr},
        {"encoding: cp437 with --charset utf-8",
         Link::host_pty,
         drop,
         {"--stdio", "--charset", "utf-8"},
         true,
         utf8,
         "takes code page 437: leave out --charset utf-8"},
        {"encoding: utf8 with --charset utf-8",
         Link::host_pty,
         drop,
         {"--stdio", "--charset", "utf-8"},
         false,
         utf8,
         nullptr},
        {"encoding: utf8 with --charset auto",
         Link::host_pty,
         drop,
         {"--stdio", "--charset", "auto"},
         false,
         utf8,
         nullptr},
        {"encoding: utf8 with the default charset",
         Link::host_pty,
         drop,
         {"--stdio"},
         false,
         utf8,
         "nothing between translates: --charset auto"},
        {"the socket mode, --connect", Link::connect_back, door32_sys("CHECKER", 60, 2, "-1"), {}, true, utf8, nullptr},
    });
}

TEST_F(CheckAdvice, SynchronetsFourEntriesAsTheReadmeGivesThem)
{
    const std::string socket = synchronet_door32_sys("CHECKER", 60, 2, std::to_string(door32_handle));
    const std::string intercepted = synchronet_door32_sys("CHECKER", 60, 0, "-1");
    expect_advice({
        {"socket I/O", Link::passthru, socket, {}, true, utf8, nullptr},
        {"socket I/O with --telnet",
         Link::passthru,
         socket,
         {"--telnet"},
         true,
         utf8,
         "carries plain bytes, its telnet taken out: leave out --telnet"},
        {"socket and binary I/O, --charset auto", Link::passthru, socket, {"--charset", "auto"}, false, utf8, nullptr},
        {"socket and binary I/O, a CP437 caller", Link::passthru, socket, {"--charset", "auto"}, false, cp437, nullptr},
        {"socket and binary I/O without --charset auto",
         Link::passthru,
         socket,
         {},
         false,
         utf8,
         "nothing between translates: --charset auto"},
        {"intercepted I/O, --stdio", Link::host_pty, intercepted, {"--stdio"}, true, utf8, nullptr},
        {"intercepted and binary I/O, --stdio --charset auto",
         Link::host_pty,
         intercepted,
         {"--stdio", "--charset", "auto"},
         false,
         utf8,
         nullptr},
    });
}

TEST_F(CheckAdvice, WwivsAndMysticsEntriesAsTheReadmeGivesThem)
{
    expect_advice({
        {"WWIV's STDIO mode, --stdio", Link::host_pty, wwiv_door32_sys(), {"--stdio"}, false, cp437, nullptr},
        {"WWIV's STDIO mode, a UTF-8 terminal",
         Link::host_pty,
         wwiv_door32_sys(),
         {"--stdio"},
         false,
         utf8,
         "nothing between translates: --charset auto"},
        {"WWIV's default socket mode", Link::wwiv_socket, wwiv_door32_sys(), {}, false, cp437, nullptr},
        {"WWIV's socket on standard I/O, --stdio --telnet",
         Link::stdio_socket,
         wwiv_door32_sys(),
         {"--stdio", "--telnet"},
         false,
         cp437,
         nullptr},
        {"WWIV's default socket mode with --charset utf-8",
         Link::wwiv_socket,
         wwiv_door32_sys(),
         {"--charset", "utf-8"},
         false,
         cp437,
         "leave out --charset utf-8"},
        {"Mystic's socket by handle",
         Link::door32_socket,
         door32_sys("CHECKER", 60, 2, std::to_string(door32_handle)),
         {},
         false,
         cp437,
         nullptr},
        {"Mystic's socket with --no-telnet",
         Link::door32_socket,
         door32_sys("CHECKER", 60, 2, std::to_string(door32_handle)),
         {"--no-telnet"},
         false,
         cp437,
         "telnet commands came from the caller: leave out --no-telnet"},
    });
}

TEST_F(CheckAdvice, AFileAVisitCannotReadIsNamedWithItsLineAndItsMend)
{
    folder.write("door32.sys", door32_sys("CHECKER", 60, 2, "-1"));
    struct Case {
        const char* file;
        std::string bytes; // nullopt-like: empty name removes the file
        bool remove;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"champion.txt",
         "",
         false,
         {"champion.txt: failure 62: ./champion.txt, line 1: a record ends before its third field",
          "champion.txt ends inside a record: mend it by hand"}},
        {"PEGOLA.dat",
         quoted("", today(), "") + "\"ANN\",",
         false,
         {"PEGOLA.dat: failure 62: ./PEGOLA.dat, line 2: a record ends before its third field",
          "PEGOLA.dat ends inside a record"}},
        {"PEGOLA.HLP", "", true, {"PEGOLA.HLP: failure 53: cannot", "there is no PEGOLA.HLP: run pegola-setup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = folder.read(c.file);
        if (c.remove) std::filesystem::remove(folder.path() / c.file);
        else folder.write(c.file, c.bytes);
        DoorSession door(folder, on(Link::host_pty, {"--check", "--stdio"}));
        const std::string pages = flowing(check_pages_shown(door));
        door.caller_types("\r");
        EXPECT_EQ(door.wait_for_exit(), 0) << pages;
        for (const std::string& text : c.shown) EXPECT_NE(pages.find(text), std::string::npos) << text << "\n" << pages;
        EXPECT_EQ(pages.find("Nothing to mend"), std::string::npos) << pages;
        folder.write(c.file, before);
    }
}

} // namespace
} // namespace pegola::e2e
