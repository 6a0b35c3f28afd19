// Whole visits of the built door over a pseudo-terminal line, as a BBS starts it and a caller plays.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/e2e/door_session.h"
#include "tests/e2e/peg_caller.h"
#include "tests/e2e/sysop_watcher.h"
#include "tests/support/unprivileged.h"

namespace pegola::e2e {
namespace {

const std::string f10 = "\x1b[21~";

// A board set up by the real setup program for one package, with plays per game and games per day.
class Visit : public ::testing::Test {
protected:
    void set_up_board(const std::string& choice, const std::string& drop_file, const std::string& plays = "2",
                      const std::string& per_day = "U", const std::string& bulletins = "bulletins")
    {
        std::string colour = bulletins == "NONE" ? "NONE" : (folder.path() / "color.ans").string();
        std::string mono = bulletins == "NONE" ? "NONE" : (folder.path() / "mono.txt").string();
        folder.run_setup(
            {choice, "Test BBS", "Ann", "Lee", (folder.path() / drop_file).string(), colour, mono, plays, per_day});
    }
    StartOptions remote(int clock_speed = 1) const
    {
        return StartOptions{{(folder.path() / "Pegola.cfg").string()}, clock_speed};
    }
    // A member of this month with an account, in the middle of a game of three plays.
    std::unique_ptr<DoorSession> start_game_for(const std::string& name, const std::string& account)
    {
        set_up_board("3", "Door.sys", "3");
        folder.write("PEGOLA.dat", quoted("", today(), "") + quoted(name, "01-01-2026", account));
        folder.write("Door.sys", door_sys(name, 60, 1));
        auto door = std::make_unique<DoorSession>(folder, remote());
        reach_menu(*door);
        door->caller_types("1");
        return door;
    }
    DoorFolder folder;
};

TEST_F(Visit, TheTypicalVisitUnderGapPlaysAGameAndSavesEverything)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("JANE ROE", 60, 1));
    DoorSession door(folder, remote());
    reach_menu(door);
    door.caller_types("1");
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)"));
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));

    // First play: read the start hole off the screen and jump down to two pegs.
    Holes holes = holes_on_screen(door.caller_screen());
    auto jumps = plan_jumps(holes, 2);
    ASSERT_TRUE(jumps) << "every start hole can be played down to two pegs";
    int cursor = 1;
    ASSERT_TRUE(play_jumps(door, *jumps, cursor));
    // After each message the door parks its cursor at row 19, column 5 and waits for a key.
    const std::string parked_for_a_key = "\x1b[19;5H";
    door.caller_types("d");
    ASSERT_TRUE(door.caller_sees("YOU WIN $500!"));
    ASSERT_TRUE(door.caller_sees("$500"));
    ASSERT_TRUE(door.line_carries(parked_for_a_key));
    door.caller_types("x");
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
    // Second and last play: give up at once.
    door.caller_types("D");
    ASSERT_TRUE(door.caller_sees("NO WIN! YOU LEFT TOO MANY!"));
    ASSERT_TRUE(door.line_carries(parked_for_a_key));
    door.caller_types("x");
    ASSERT_TRUE(door.caller_sees("SORRY! YOU ARE OUT OF TURNS!"));
    ASSERT_TRUE(door.line_carries(parked_for_a_key));
    door.caller_types("x");
    ASSERT_TRUE(door.caller_sees("Do you wish to see the score's (Y) / N :"));
    door.caller_types("n");
    ASSERT_TRUE(door.caller_sees("See you tomorrow..."));
    ASSERT_TRUE(door.caller_sees("Door and Returning to Test BBS"));
    EXPECT_EQ(door.wait_for_exit(), 0);

    const std::string player_file = folder.read("PEGOLA.dat");
    EXPECT_NE(player_file.find(quoted("JANE ROE", today(), " 500")), std::string::npos) << player_file;
    EXPECT_EQ(folder.read("champion.txt"), quoted("JANE ROE", today(), " 500"));
    EXPECT_NE(folder.read("mono.txt").find(" 1. JANE ROE"), std::string::npos);
    EXPECT_NE(folder.read("color.ans").find("JANE ROE"), std::string::npos);
}

struct PackageCase {
    const char* label;
    const char* choice;
    const char* drop_file;
    std::string bytes;
    const char* shown_name;
};

TEST_F(Visit, EachPackageBringsItsCallerToTheMenu)
{
    const PackageCase cases[] = {
        {"wildcat", "1", "Callinfo.bbs", callinfo_bbs("WILD CAT", 60, 1), "WILD CAT"},
        {"spitfire", "2", "SFDoors.dat", sfdoors_dat("SPIT FIRE", 60, 1), "SPIT FIRE"},
        {"quickbbs", "5", "Dorinfo1.def", dorinfo_def("QUICK", "CALLER", 60, 1), "QUICK CALLER"},
        {"pcboard", "4", "PCBoard.sys", pcboard_sys("PCB PERSON", 60, 1), "PCB PERSON"},
    };
    for (const auto& c : cases) {
        DoorFolder own;
        own.run_setup(
            {c.choice, "Test BBS", "Ann", "Lee", (own.path() / c.drop_file).string(), "NONE", "NONE", "2", "U"});
        own.write(c.drop_file, c.bytes);
        DoorSession door(own, StartOptions{{(own.path() / "Pegola.cfg").string()}});
        reach_menu(door);
        EXPECT_NE(door.line_bytes().find(std::string(22, ' ') + c.shown_name), std::string::npos) << c.label;
        door.caller_types("4");
        EXPECT_EQ(door.wait_for_exit(), 0) << c.label;
        EXPECT_NE(own.read("PEGOLA.dat").find(quoted(c.shown_name, today(), " 0")), std::string::npos) << c.label;
    }
}

TEST_F(Visit, APcbCallerMarkedLocalPlaysOnTheSysopsKeyboardWithoutALine)
{
    set_up_board("4", "PCBoard.sys");
    folder.write("PCBoard.sys", pcboard_sys("LOCAL HERO", 60, 0));
    DoorSession door(folder, remote());
    ASSERT_TRUE(door.sysop_sees("PRESS [ENTER] TO CONTINUE")) << door.describe();
    door.sysop_types("\r");
    ASSERT_TRUE(door.sysop_sees("Your name was not found in the data")) << door.describe();
    door.sysop_types("\r");
    ASSERT_TRUE(door.sysop_sees(std::string(22, ' ') + "LOCAL HERO")) << door.describe();
    door.sysop_types("\r");
    ASSERT_TRUE(door.sysop_sees("Return To BBS")) << door.describe();
    door.sysop_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_TRUE(door.line_bytes().empty());
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("LOCAL HERO", today(), " 0")), std::string::npos);
    EXPECT_TRUE(folder.has("mono.txt")) << "a caller the drop file marks local still gets bulletins";
}

TEST_F(Visit, AMonoCallerWhoTurnsAnsiOnSeesTheColourTitle)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("MONO MAN", 60, 1, "NG"));
    DoorSession door(folder, remote());
    ASSERT_TRUE(door.caller_sees("*        PEGOLA         *"));
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue..."));
    EXPECT_EQ(door.line_bytes().find("\x1b[1;"), std::string::npos) << "no colour before the caller asks for it";
    door.caller_types("\r");
    ASSERT_TRUE(door.caller_sees("DO YOU WISH TO TURN ON ANSI MODE (Y/N) ?"));
    door.caller_types("y");
    ASSERT_TRUE(door.line_carries("\x1b[1;31;40m"));
    reach_menu(door);
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
}

TEST_F(Visit, AMonoCallerWhoDeclinesAnsiLeavesWithTheDateSaved)
{
    set_up_board("3", "Door.sys");
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("MONO MAN", "01-01-2026", " 70"));
    folder.write("Door.sys", door_sys("MONO MAN", 60, 1, "NG"));
    DoorSession door(folder, remote());
    ASSERT_TRUE(door.caller_sees("*        PEGOLA         *"));
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue..."));
    door.caller_types("\r");
    ASSERT_TRUE(door.caller_sees("(Y/N) ?"));
    door.caller_types("n");
    ASSERT_TRUE(door.line_carries("You Quit..."));
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("MONO MAN", today(), " 70")), std::string::npos);
}

TEST_F(Visit, ARipTerminalAnsweringTheProbeIsTakenForColour)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("RIP USER", 60, 1, "NG"));
    DoorSession door(folder, remote());
    ASSERT_TRUE(door.line_carries("\x1b[!"));
    door.caller_types("RIPSCRIP015400");
    ASSERT_TRUE(door.line_carries("!|w0000270N02\r RIPSCRIP015400 DETECTED!"));
    ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE")) << "the colour title, no ANSI question";
    door.signal(SIGTERM);
    door.wait_for_exit();
}

TEST_F(Visit, OnceADayRefusesTheSecondVisitAndAFullTableRefusesAStranger)
{
    set_up_board("3", "Door.sys", "2", "O");
    folder.write("PEGOLA.dat", quoted("", today(), "") + quoted("EARLY BIRD", today(), " 10"));
    folder.write("Door.sys", door_sys("early bird", 60, 1));
    {
        DoorSession door(folder, remote());
        ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE"));
        door.caller_types("\r");
        ASSERT_TRUE(door.caller_sees("You can only play this door"));
        ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue..."));
        door.caller_types("\r");
        EXPECT_EQ(door.wait_for_exit(), 0);
    }
    std::string full = quoted("", today(), "");
    for (int i = 1; i <= 50; ++i)
        full += quoted("PLAYER " + std::to_string(i), today(), " " + std::to_string(1000 - i));
    folder.write("PEGOLA.dat", full);
    folder.write("Door.sys", door_sys("STRANGER", 60, 1));
    DoorSession door(folder, remote());
    ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE"));
    door.caller_types("\r");
    ASSERT_TRUE(door.caller_sees("Sorry, there is no room available in"));
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_EQ(folder.read("PEGOLA.dat"), full);
}

TEST_F(Visit, ACarrierDroppedInMidGameSavesTheAccountSoFar)
{
    auto session = start_game_for("DROPPER", " 40");
    DoorSession& door = *session;
    ASSERT_TRUE(door.caller_sees("DONE (CALC. SCORE)"));
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
    door.caller_types("6");
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
    door.caller_hangs_up();
    ASSERT_TRUE(door.sysop_sees("Carrier Dropped !!!")) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_EQ(door.line_bytes().find("Carrier Dropped"), std::string::npos);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("DROPPER", today(), " 40")), std::string::npos);
}

TEST_F(Visit, AHangUpSignalInMidGameSavesAndRestoresTheSysopsTerminal)
{
    auto session = start_game_for("HUNG UP", " 90");
    DoorSession& door = *session;
    ASSERT_TRUE(door.line_carries("\x1b[22;2H"));
    auto signalled = std::chrono::steady_clock::now();
    door.signal(SIGHUP);
    EXPECT_EQ(door.wait_for_exit(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("HUNG UP", today(), " 90")), std::string::npos);
    EXPECT_TRUE(door.sysop_terminal_is_canonical());
}

TEST_F(Visit, F10OnTheSysopsKeyboardSendsTheCallerBackWithoutSaving)
{
    set_up_board("3", "Door.sys");
    const std::string before = quoted("", today(), "") + quoted("SENT BACK", "01-01-2026", " 5");
    folder.write("PEGOLA.dat", before);
    folder.write("Door.sys", door_sys("SENT BACK", 60, 1));
    DoorSession door(folder, remote());
    reach_menu(door);
    door.sysop_types(f10);
    ASSERT_TRUE(door.caller_sees("Sysop has requested that you return to Test BBS"));
    ASSERT_TRUE(door.caller_sees("Door and Returning to Test BBS"));
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_EQ(folder.read("PEGOLA.dat"), before);
}

const std::string xoff = "\x13";
const std::string xon = "\x11";

TEST_F(Visit, F10IsTakenWhileTheCallerHoldsOutputWithXoff)
{
    set_up_board("3", "Door.sys");
    const std::string before = quoted("", today(), "") + quoted("HOLDER", "01-01-2026", " 5");
    folder.write("PEGOLA.dat", before);
    folder.write("Door.sys", door_sys("HOLDER", 60, 1));
    DoorSession door(folder, remote());
    reach_menu(door);
    door.caller_types(xoff);
    door.caller_types("3"); // its echo and the instructions now wait in the line
    // The sysop's screen is drawn while the echo waits, and the caller gets nothing.
    ASSERT_TRUE(door.sysop_sees("of your choice: 3", 5s)) << door.describe();
    EXPECT_FALSE(door.line_carries("3", 1s)) << door.describe();
    const std::size_t carried = door.line_bytes().size();
    auto pressed = std::chrono::steady_clock::now();
    door.sysop_types(f10);
    EXPECT_EQ(door.wait_for_exit(10s), 0) << door.describe();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s) << "F10 must not wait for the caller to let go";
    EXPECT_TRUE(door.sysop_sees("Sysop has requested that you return to Test BBS", 0ms)) << door.describe();
    EXPECT_EQ(door.line_bytes().size(), carried) << "held output stays held";
    EXPECT_EQ(folder.read("PEGOLA.dat"), before);
    EXPECT_TRUE(door.sysop_terminal_is_canonical());
}

TEST_F(Visit, ACallerWhoHoldsOutputStillMeetsTheTimeLimitAndTheHeldOutputLimit)
{
    struct Case {
        const char* what;
        int drop_file_minutes; // the door gives the caller two less
        bool carrier_dropped;  // or the time limit ended the visit
    };
    const Case cases[] = {
        {"two minutes left: the time limit comes first", 4, false},
        {"an hour left: three minutes held come first", 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorFolder fresh;
        fresh.run_setup(
            {"3", "Test BBS", "Ann", "Lee", (fresh.path() / "Door.sys").string(), "NONE", "NONE", "2", "U"});
        fresh.write("Door.sys", door_sys("STILL HOLDING", c.drop_file_minutes, 1));
        fresh.write("PEGOLA.dat", quoted("", today(), "") + quoted("STILL HOLDING", "01-01-2026", " 40"));
        DoorSession door(fresh, StartOptions{{(fresh.path() / "Pegola.cfg").string()}, 30}); // a minute per 2 s
        ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE")) << door.describe();
        door.caller_types(xoff);
        door.caller_types("\r"); // the next screen waits in the line from now on
        EXPECT_EQ(door.wait_for_exit(30s), 0) << door.describe();
        EXPECT_TRUE(door.sysop_sees("Closing the Door and Returning to Test BBS", 0ms)) << door.describe();
        EXPECT_EQ(door.sysop_sees("Carrier Dropped !!!", 0ms), c.carrier_dropped) << door.describe();
        EXPECT_NE(fresh.read("PEGOLA.dat").find(quoted("STILL HOLDING", today(), " 40")), std::string::npos)
            << "the visit is saved: " << fresh.read("PEGOLA.dat");
        EXPECT_TRUE(door.sysop_terminal_is_canonical());
        door.caller_types(xon);
    }
}

TEST_F(Visit, ACallerWhoHoldsOutputAtTheMenuAndTypesNothingLeavesAtTheThirdTick)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("QUIET HOLDER", 60, 1));
    DoorSession door(folder, remote(30)); // a minute every two seconds: the held-output limit would be 6 s more
    reach_menu(door);
    door.caller_types(xoff);
    const auto held = std::chrono::steady_clock::now();
    EXPECT_EQ(door.wait_for_exit(30s), 0) << door.describe();
    EXPECT_LT(std::chrono::steady_clock::now() - held, 10s) << "the ending waited for the caller to let go";
    EXPECT_FALSE(door.sysop_sees("Carrier Dropped !!!", 0ms)) << "an inactivity ending, not a lost carrier";
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("QUIET HOLDER", today(), " 0")), std::string::npos);
    door.caller_types(xon);
}

TEST_F(Visit, TheTimeLimitSendsTheCallerAwayAndSaves)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("SHORT TIME", 6, 1)); // four minutes after the drop file's two
    // A minute passes every two seconds. The first warning may come before the menu does, so each is
    // looked for in all the line has carried; a wrong menu answer after each keeps the caller active.
    DoorSession door(folder, remote(30));
    reach_menu(door);
    for (const char* minutes : {"3", "2", "1"}) {
        ASSERT_TRUE(door.line_has_carried(std::string("Warning - ") + minutes + " minutes remaining!", 60s))
            << door.describe();
        door.caller_types("9");
    }
    ASSERT_TRUE(door.line_has_carried("Time Limit has been Exceeded!", 60s)) << door.describe();
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue..."));
    door.caller_types("\r");
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("SHORT TIME", today(), " 0")), std::string::npos);
}

TEST_F(Visit, ThreeQuietMinutesEndTheVisit)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("QUIET ONE", 60, 1));
    DoorSession door(folder, remote(30)); // a minute every two seconds
    reach_menu(door);
    // The exit path clears the screen at once, so the message is looked for in what the line carried.
    ASSERT_TRUE(door.line_carries("No input in 3 minutes!", 60s)) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("QUIET ONE", today(), " 0")), std::string::npos);
}

// With little time left, the time warnings a silent caller gets count as no answer: the third tick after
// the menu ends the visit for inactivity, before the time limit would.
class QuietWithLittleTime : public Visit, public ::testing::WithParamInterface<int> {};

TEST_P(QuietWithLittleTime, TheThirdTickEndsTheVisitForInactivityDespiteTheWarnings)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("QUIET ONE", GetParam(), 1));
    DoorSession door(folder, remote(20)); // a minute every three seconds, so the menu comes before the first
    reach_menu(door);
    ASSERT_TRUE(door.line_has_carried("No input in 3 minutes!", 40s)) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_EQ(door.line_bytes().find("Time Limit has been Exceeded!"), std::string::npos) << door.describe();
    EXPECT_NE(door.line_bytes().find("Warning - 3 minutes remaining!"), std::string::npos);
    EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("QUIET ONE", today(), " 0")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DoorSysMinutes, QuietWithLittleTime, ::testing::Values(6, 7));

TEST_F(Visit, AMissingInstructionsFileIsReportedLoggedAndSavesNothing)
{
    set_up_board("3", "Door.sys");
    std::filesystem::remove(folder.path() / "PEGOLA.HLP");
    folder.write("Door.sys", door_sys("CURIOUS", 60, 1));
    DoorSession door(folder, remote());
    reach_menu(door);
    const std::string before = folder.read("PEGOLA.dat");
    door.caller_types("3");
    ASSERT_TRUE(door.caller_sees("File not found"));
    ASSERT_TRUE(door.caller_sees("Please notify SYSOP, Program failure in PEGOLA"));
    ASSERT_TRUE(door.caller_sees("Error  53"));
    EXPECT_EQ(door.wait_for_exit(), 1);
    EXPECT_EQ(folder.read("PEGOLA.dat"), before);
    std::string log = folder.read("PEGOLA.Err");
    EXPECT_EQ(log.rfind("PEGOLA ERROR 53 on " + today() + " at ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

// Another node holds the data lock for long (a slow disk, a stopped process): the visit that waits for it still
// takes the BBS's hang-up, which is noted at once and saved once the lock comes, and the sysop's F10.
TEST_F(Visit, WaitingForTheDataLockTakesTheHangUpAndF10)
{
    struct Case {
        const char* what;
        bool sysop_presses_f10; // or the BBS hangs up
    };
    const Case cases[] = {{"a hang-up", false}, {"F10", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorFolder fresh;
        fresh.run_setup(
            {"3", "Test BBS", "Ann", "Lee", (fresh.path() / "Door.sys").string(), "NONE", "NONE", "2", "U"});
        fresh.write("Door.sys", door_sys("PATIENT", 60, 1));
        const std::string before = quoted("", today(), "") + quoted("PATIENT", "01-01-2026", " 30");
        fresh.write("PEGOLA.dat", before);
        DoorSession door(fresh, StartOptions{{(fresh.path() / "Pegola.cfg").string()}});
        reach_menu(door);
        // Another node's lock, from here on.
        const int other_node = ::open((fresh.path() / "PEGOLA.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::flock(other_node, LOCK_EX), 0);
        door.caller_types("4");
        ASSERT_TRUE(door.sysop_sees("Updating Records...")) << door.describe();
        if (c.sysop_presses_f10) {
            door.sysop_types(f10);
            EXPECT_EQ(door.wait_for_exit(5s), 0) << "F10 ends the visit while the lock is still held";
            EXPECT_EQ(fresh.read("PEGOLA.dat"), before);
        } else {
            door.signal(SIGHUP);
            // The hang-up is shown at once, and the exit path begins again for it, drawing its screen anew.
            EXPECT_TRUE(door.wait_until_sysop_bytes_have("Carrier Dropped !!!", 5s)) << door.describe();
            EXPECT_TRUE(door.running()) << "the save waits for the lock";
            ::flock(other_node, LOCK_UN);
            EXPECT_EQ(door.wait_for_exit(10s), 0);
            EXPECT_NE(fresh.read("PEGOLA.dat").find(quoted("PATIENT", today(), " 30")), std::string::npos)
                << fresh.read("PEGOLA.dat");
        }
        ::close(other_node);
        EXPECT_TRUE(door.sysop_terminal_is_canonical());
    }
}

// A process of another local user (nobody: neither the folder's owner nor in its group) that takes the lock
// file's flock, exclusively, and holds it until told to let go. Its open's errno when it cannot.
class AnotherUsersLock {
public:
    explicit AnotherUsersLock(const std::filesystem::path& lock_file)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold_[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(testing::unprivileged_group) != 0 ||
                ::setuid(testing::unprivileged_user) != 0)
                ::_exit(126);
            const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
            const int answer = fd < 0 ? errno : ::flock(fd, LOCK_EX) == 0 ? 0 : 1000 + errno;
            [[maybe_unused]] auto written = ::write(ready[1], &answer, sizeof answer);
            char ignored;
            while (::read(hold_[0], &ignored, 1) < 0 && errno == EINTR) {}
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold_[0]);
        if (::read(ready[0], &answer_, sizeof answer_) != sizeof answer_) answer_ = -1;
        ::close(ready[0]);
    }
    ~AnotherUsersLock()
    {
        ::close(hold_[1]);
        ::waitpid(pid_, nullptr, 0);
    }
    AnotherUsersLock(const AnotherUsersLock&) = delete;
    AnotherUsersLock& operator=(const AnotherUsersLock&) = delete;

    // 0 while it holds the lock; else why not (an errno of the open).
    int answer() const { return answer_; }

private:
    pid_t pid_ = -1;
    int hold_[2] = {-1, -1};
    int answer_ = -1;
};

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Any local user who may read the folder could hold every node's save up by the lock. The lock file the door
// makes is not theirs to open; one that an older door left open to everyone, held by such a user, holds up
// no start-up, is said once in the log, ends a save that waits for it soon after the hang-up, saying what was
// not saved, and ends the feed's wait after its bound.
TEST_F(Visit, AnotherUsersLockHoldsUpNoVisitAndNoFeedForLong)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user's lock needs root, to run a process as nobody";
    set_up_board("3", "Door.sys", "2", "U", "NONE");
    folder.write("Door.sys", door_sys("PATIENT", 60, 1));
    const std::string before = quoted("", today(), "") + quoted("PATIENT", "01-01-2026", " 30");
    folder.write("PEGOLA.dat", before);
    const std::filesystem::path lock_file = folder.path() / "PEGOLA.lck";
    const std::string folder_path = folder.path().string();
    const int reachable = testing::run_unprivileged([&] { return ::access(folder_path.c_str(), X_OK) == 0 ? 0 : 1; });
    if (reachable != 0) GTEST_SKIP() << "nobody cannot enter " << folder_path << ", so cannot try the lock file";
    {
        SCOPED_TRACE("the lock file as the door makes it");
        DoorSession door(folder, remote());
        reach_menu(door);
        AnotherUsersLock other(lock_file);
        EXPECT_EQ(other.answer(), EACCES);
        door.caller_types("4");
        EXPECT_EQ(door.wait_for_exit(10s), 0);
        EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("PATIENT", today(), " 30")), std::string::npos);
    }
    SCOPED_TRACE("a lock file open to everyone, held by another user");
    folder.write("PEGOLA.dat", before);
    std::filesystem::remove(lock_file);
    folder.write("PEGOLA.lck", "");
    ::chmod(lock_file.c_str(), 0644);
    AnotherUsersLock other(lock_file);
    ASSERT_EQ(other.answer(), 0);
    auto feed = std::async(std::launch::async, [&] {
        return run_sysop_tool({"--folder", folder_path, "scores", "json"});
    });
    const std::string log = (folder.path() / "reports.txt").string();
    DoorSession door(folder, StartOptions{{"--log", log, (folder.path() / "Pegola.cfg").string()}});
    reach_menu(door);
    door.caller_types("4");
    ASSERT_TRUE(door.caller_sees("Updating Records...")) << door.describe();
    door.signal(SIGHUP);
    EXPECT_EQ(door.wait_for_exit(10s), 1) << "the save gives up soon after the hang-up";
    EXPECT_EQ(folder.read("PEGOLA.dat"), before);
    const std::string reports = folder.read("reports.txt");
    EXPECT_EQ(count_of(reports, "PEGOLA.lck is open to users outside the folder's owner and group (its mode 0644"), 1u)
        << reports;
    EXPECT_NE(reports.find("failure 70: another process has held"), std::string::npos) << reports;
    EXPECT_NE(reports.find("after the hang-up: gave up waiting, and the visit of PATIENT ($30) was not saved"),
              std::string::npos)
        << reports;
    EXPECT_EQ(folder.read("PEGOLA.Err").rfind("PEGOLA ERROR 70 on " + today(), 0), 0u);
    const ToolOutcome scores = feed.get();
    EXPECT_EQ(scores.exit_status, 75);
    EXPECT_EQ(scores.out, "");
    EXPECT_NE(scores.err.find("for 10 s: gave up waiting"), std::string::npos) << scores.err;
    EXPECT_NE(scores.err.find("no scores were printed, try again later"), std::string::npos) << scores.err;
}

// --log naming one of the door's own files (the player file, a link to it, another name of the champion
// file, the configuration, a bulletin the visit writes): refused and said where the reports go without it,
// with the visit's report, nothing is written into the file, and the visit's save and the next visit go on
// as ever.
TEST_F(Visit, ALogNamingTheDoorsOwnFileIsRefusedAndCorruptsNothing)
{
    set_up_board("3", "Door.sys");
    folder.write("Door.sys", door_sys("JANE ROE", 60, 1));
    std::filesystem::create_symlink(folder.path() / "PEGOLA.dat", folder.path() / "scores-link");
    std::filesystem::create_hard_link(folder.path() / "champion.txt", folder.path() / "hard-champion");
    // Left open to everyone by an older door: every visit has that to report.
    folder.write("PEGOLA.lck", "");
    ::chmod((folder.path() / "PEGOLA.lck").c_str(), 0644);
    const struct {
        const char* log;
        const char* own; // as the refusal names it
    } cases[] = {
        {"PEGOLA.dat", "PEGOLA.dat"}, {"scores-link", "PEGOLA.dat"}, {"hard-champion", "champion.txt"},
        {"Pegola.cfg", "Pegola.cfg"}, {"color.ans", "color.ans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        std::filesystem::remove(folder.path() / headless_output);
        const std::string champion = folder.read("champion.txt");
        const std::string configuration = folder.read("Pegola.cfg");
        StartOptions options{{"--log", c.log, (folder.path() / "Pegola.cfg").string()}};
        options.headless = true;
        {
            DoorSession door(folder, options);
            reach_menu(door);
            door.caller_types("4");
            EXPECT_EQ(door.wait_for_exit(), 0);
        }
        EXPECT_NE(folder.read("PEGOLA.dat").find(quoted("JANE ROE", today(), " 0")), std::string::npos);
        EXPECT_EQ(folder.read("PEGOLA.dat").find("pegola:"), std::string::npos);
        EXPECT_EQ(folder.read("champion.txt"), champion);
        EXPECT_EQ(folder.read("Pegola.cfg"), configuration);
        EXPECT_EQ(folder.read("color.ans").find("pegola:"), std::string::npos);
        const std::string said = folder.read(headless_output);
        EXPECT_EQ(count_of(said, std::string("pegola: --log ") + c.log + " is the door's own "), 1u) << said;
        EXPECT_NE(said.find(std::string(c.own) + ": no report is written into it"), std::string::npos) << said;
        EXPECT_EQ(count_of(said, "pegola: PEGOLA.lck is open to users outside"), 1u) << said;
    }
    // The next visit reads every file as the door wrote it.
    DoorSession door(folder, remote());
    reach_menu(door);
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0);
}

// A drop file or instructions file that is a FIFO with no writer (or any file that is not a regular one)
// cannot hold the door: it is reported at once as the failure it is, and the visit ends.
TEST_F(Visit, AFifoInAFilesPlaceIsAFailureAtOnceNotAWaitForEver)
{
    struct Case {
        const char* what;
        const char* fifo;
        bool at_the_menu; // the caller asks for the instructions there
    };
    const Case cases[] = {
        {"the drop file", "Door.sys", false},
        {"the instructions", "PEGOLA.HLP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorFolder fresh;
        fresh.run_setup(
            {"3", "Test BBS", "Ann", "Lee", (fresh.path() / "Door.sys").string(), "NONE", "NONE", "2", "U"});
        fresh.write("Door.sys", door_sys("PIPED", 60, 1));
        std::filesystem::remove(fresh.path() / c.fifo);
        ASSERT_EQ(::mkfifo((fresh.path() / c.fifo).c_str(), 0644), 0);
        const std::string before = fresh.read("PEGOLA.dat");
        DoorSession door(fresh, StartOptions{{(fresh.path() / "Pegola.cfg").string()}});
        if (c.at_the_menu) {
            reach_menu(door);
            door.caller_types("3");
            EXPECT_TRUE(door.caller_sees("Error  75", 10s)) << door.describe();
        }
        EXPECT_EQ(door.wait_for_exit(10s), 1) << door.describe();
        EXPECT_NE(door.sysop_bytes().find(std::string(c.fifo) + ": not a regular file"), std::string::npos)
            << door.sysop_bytes();
        EXPECT_EQ(fresh.read("PEGOLA.Err").rfind("PEGOLA ERROR 75 on " + today(), 0), 0u) << fresh.read("PEGOLA.Err");
        EXPECT_EQ(fresh.read("PEGOLA.dat"), before);
        EXPECT_TRUE(door.sysop_terminal_is_canonical());
    }
}

// The door's own memory runs out in mid-visit (the instructions file is bigger than all the door may
// map): failure 7, reported and logged like any failure, and both terminals given back as they were.
TEST_F(Visit, RunningOutOfMemoryIsFailureSevenAndGivesBothTerminalsBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps far more address space than the limit allows";
#endif
    set_up_board("3", "Door.sys");
    folder.write("PEGOLA.HLP", std::string(std::size_t{40} << 20, 'x'));
    folder.write("Door.sys", door_sys("GREEDY", 60, 1));
    StartOptions options = remote();
    options.memory_limit = std::size_t{32} << 20; // the door needs a fifth of it otherwise
    DoorSession door(folder, options);
    reach_menu(door);
    const std::string before = folder.read("PEGOLA.dat");
    door.caller_types("3");
    ASSERT_TRUE(door.caller_sees("Please notify SYSOP, Program failure in PEGOLA")) << door.describe();
    ASSERT_TRUE(door.caller_sees("Error  7")) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 1);
    EXPECT_TRUE(door.sysop_terminal_is_canonical());
    EXPECT_TRUE(door.line_settings_as_found());
    const std::string& sysop = door.sysop_bytes();
    EXPECT_GT(sysop.rfind("\x1b[?7h"), sysop.rfind("\x1b[?7l")) << "autowrap back on";
    const std::string log = folder.read("PEGOLA.Err");
    EXPECT_EQ(log.rfind("PEGOLA ERROR 7 on " + today() + " at ", 0), 0u) << log;
    EXPECT_EQ(folder.read("PEGOLA.dat"), before);
}

// The other signals a BBS or its sysop may send to end a program end the visit as SIGTERM does: saved, and both
// terminals given back.
TEST_F(Visit, QuitAndTheUserSignalsEndTheVisitAsATerminationDoes)
{
    for (int signal_number : {SIGQUIT, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(signal_number);
        DoorFolder fresh;
        fresh.run_setup(
            {"3", "Test BBS", "Ann", "Lee", (fresh.path() / "Door.sys").string(), "NONE", "NONE", "2", "U"});
        fresh.write("Door.sys", door_sys("SIGNALLED", 60, 1));
        fresh.write("PEGOLA.dat", quoted("", today(), "") + quoted("SIGNALLED", "01-01-2026", " 30"));
        DoorSession door(fresh, StartOptions{{(fresh.path() / "Pegola.cfg").string()}});
        reach_menu(door);
        door.signal(signal_number);
        EXPECT_EQ(door.wait_for_exit(), 0);
        EXPECT_TRUE(door.sysop_sees("Carrier Dropped !!!", 0ms)) << door.describe();
        EXPECT_NE(fresh.read("PEGOLA.dat").find(quoted("SIGNALLED", today(), " 30")), std::string::npos)
            << fresh.read("PEGOLA.dat");
        EXPECT_TRUE(door.sysop_terminal_is_canonical());
        EXPECT_TRUE(door.line_settings_as_found());
    }
}

// A crash or an abort runs no destructor: the last resort gives both terminals back all the same, and the
// door still dies of the signal, so the BBS sees what happened.
TEST_F(Visit, ACrashGivesBothTerminalsBack)
{
    // A timer and a processor limit the host set end the door as a crash does.
    for (int signal_number : {SIGSEGV, SIGABRT, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(signal_number);
        set_up_board("3", "Door.sys");
        folder.write("Door.sys", door_sys("CRASHER", 60, 1));
        DoorSession door(folder, remote());
        reach_menu(door);
        door.signal(signal_number);
        EXPECT_EQ(door.wait_for_exit(), 128 + signal_number);
        EXPECT_TRUE(door.sysop_terminal_is_canonical());
        EXPECT_TRUE(door.line_settings_as_found());
        const std::string& sysop = door.sysop_bytes();
        EXPECT_GT(sysop.rfind("\x1b[?7h"), sysop.rfind("\x1b[?7l")) << "autowrap back on";
    }
}

} // namespace
} // namespace pegola::e2e
