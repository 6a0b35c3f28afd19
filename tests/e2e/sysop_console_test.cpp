// The sysop's console of doors that a BBS runs as a service: no terminal, the caller on a socket. The
// sysop attaches with the real pegola-sysop over the node's Unix socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/local_socket.h"

#include "tests/e2e/door_session.h"
#include "tests/e2e/sysop_watcher.h"

namespace pegola::e2e {
namespace {

const std::string handle = std::to_string(door32_handle);
// What an xterm-like terminal sends for the F10 key.
const std::string f10 = "\x1b[21~";
// Ctrl-]: "]" is 0x5D, and Ctrl keeps its low five bits, 0x1D.
const std::string detach = "\x1d";

// Gives each test a folder of its own, already set up. Doors and watchers find each other there by
// node number alone, through the socket's file name. The tests hold their doors as locals, so
// these are gone before the folder is.
class SysopConsole : public ::testing::Test {
protected:
    SysopConsole()
    {
        folder.run_setup({"3", "Test BBS", "Ann", "Lee", (folder.path() / "door32.sys").string(),
                          (folder.path() / "color.ans").string(), (folder.path() / "mono.txt").string(), "5", "U"});
    }

    // A door for node's caller, started headless; its drop file in a folder of the node's own.
    std::unique_ptr<DoorSession> start_node(int node, const std::string& name, int clock_speed = 1)
    {
        // Doors of several nodes can run at once from one folder, as each reads its own drop file
        // and none overwrites another's.
        const std::filesystem::path drop = folder.path() / ("node" + std::to_string(node)) / "door32.sys";
        std::filesystem::create_directories(drop.parent_path());
        // folder.write is given a name relative to the folder, so the full path is cut back to
        // "node3/door32.sys" for node 3.
        folder.write(std::filesystem::relative(drop, folder.path()).string(),
                     door32_sys(name, 60, 2, handle, 1, "Real Name", node));
        StartOptions start;
        // Setup recorded the folder's own door32.sys, so the node's drop file has to be named with
        // -d.
        start.arguments = {"-d", drop.string(), (folder.path() / "Pegola.cfg").string()};
        start.link = Link::door32_socket;
        start.headless = true;
        start.clock_speed = clock_speed;
        // With no umask to help, a new socket would be open to everybody unless the door narrows
        // it itself; the test of another user's watcher relies on this when it expects 0600.
        start.umask = 0;
        return std::make_unique<DoorSession>(folder, start);
    }

    // Takes a door as far as the board with the first play begun. The checks are EXPECT, as
    // gtest's ASSERT cannot be used in a function that returns a value; a failed start is reported
    // and the test goes on.
    std::unique_ptr<DoorSession> start_game(int node, const std::string& name, int clock_speed = 1)
    {
        auto door = start_node(node, name, clock_speed);
        reach_menu(*door);
        door->caller_types("1");
        EXPECT_TRUE(door->caller_sees("DONE (CALC. SCORE)")) << door->describe();
        EXPECT_TRUE(door->line_carries("\x1b[22;2H"));
        return door;
    }

    // The name is made from the plain number, without leading zeros: node 3 gives
    // PEGOLA-node3.sock.
    std::filesystem::path socket_of(int node) const
    {
        return folder.path() / ("PEGOLA-node" + std::to_string(node) + ".sock");
    }

    bool socket_there(int node) const
    {
        struct stat found {};
        // lstat does not follow links, so a symbolic link in the socket's place does not count as
        // the socket.
        return ::lstat(socket_of(node).c_str(), &found) == 0 && S_ISSOCK(found.st_mode);
    }

    DoorFolder folder;
};

// Lets the door run a while with the caller typing nothing; true when it sent the caller anything.
bool door_sends_unasked(DoorSession& door, std::chrono::milliseconds time)
{
    // Counts the line's bytes before and after. Callers that ignore the result use it to take in
    // what the door has sent.
    const std::size_t before = door.line_bytes().size();
    // Waiting for a text that never comes keeps reading the line for the whole time.
    door.line_carries("\x01 nothing the door sends \x01", time);
    return door.line_bytes().size() != before;
}

// The caller's rows 1 to 23 on the watcher's screen, as the caller's own terminal shows them once both
// have taken what the door sent.
bool watcher_shows_callers_screen(SysopWatcher& watcher, DoorSession& door)
{
    // Rows 24 and 25 are left out, as the watcher has the status bar there. Rows are compared
    // before the clock is looked at, so two screens that already agree pass at once.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        // 0 stands for no difference, which works because rows count from 1; otherwise it keeps
        // the first row that differs, for the report.
        int differing = 0;
        for (int row = 1; row <= 23 && differing == 0; ++row)
            if (watcher.screen().row(row) != door.caller_screen().row(row)) differing = row;
        if (differing == 0) return true;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "row " << differing << " differs: the caller has |" << door.caller_screen().row(differing)
                          << "|\n"
                          << watcher.describe();
            return false;
        }
        // Either screen changes only when its own line is read, so both are read in turn. Reading
        // one alone would leave the other behind for good.
        watcher.read_for(20ms);
        door_sends_unasked(door, 20ms);
    }
}

// A listener planted at a node's socket by whoever can write the folder: it answers every connection with
// answer, or, given none, takes no connection at all and has its queue filled, as a stopped door's is.
class PlantedListener {
public:
    PlantedListener(const std::filesystem::path& folder, const std::string& node, std::optional<std::string> answer)
    {
        // Bound from inside the folder, as the door binds a path too long for an address.
        const std::filesystem::path before = std::filesystem::current_path();
        // The working directory belongs to the whole process, so it is put back as soon as the
        // socket is bound and listening, before anything else uses a relative path.
        std::filesystem::current_path(folder);
        listener_ = core::Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = core::local_address("PEGOLA-node" + node + ".sock");
        const bool bound =
            ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
            ::listen(listener_.get(), answer ? 8 : 0) == 0;
        std::filesystem::current_path(before);
        EXPECT_TRUE(bound) << std::strerror(errno);
        if (!answer) {
            // Connects until the kernel refuses. EAGAIN is what a Unix socket that does not block
            // gets when the listener's queue is full; any other error means the queue was not
            // filled and the test would prove nothing. The connections are held in queued_ as long
            // as the listener lives.
            for (core::Descriptor peer = core::connect_local(folder / ("PEGOLA-node" + node + ".sock")); peer.is_open();
                 peer = core::connect_local(folder / ("PEGOLA-node" + node + ".sock")))
                queued_.push_back(std::move(peer));
            EXPECT_EQ(errno, EAGAIN);
            return;
        }
        // The answer is copied into the thread, as the constructor's parameter is gone when it
        // returns.
        answering_ = std::thread([this, text = *answer] {
            while (!done_) {
                // The wait is cut to 50 ms so that the thread looks at done_ again even when
                // nobody connects.
                pollfd wait{listener_.get(), POLLIN, 0};
                if (::poll(&wait, 1, 50) != 1) continue;
                core::Descriptor peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!peer.is_open()) continue;
                // The request first, as a door takes it: closed before it, the tool would hear no answer.
                pollfd request{peer.get(), POLLIN, 0};
                // What is asked does not matter and is thrown away. A peer that sends nothing for
                // 2 seconds gets the answer all the same.
                char bytes[64];
                if (::poll(&request, 1, 2000) == 1) [[maybe_unused]]
                    auto got = ::recv(peer.get(), bytes, sizeof bytes, 0);
                ::send(peer.get(), text.data(), text.size(), MSG_NOSIGNAL);
            }
        });
    }
    // The flag goes up before the join, or the join would wait for ever. The thread must end
    // before the members go, as it uses listener_ and done_. A listener without an answer has no
    // thread, hence joinable.
    ~PlantedListener()
    {
        done_ = true;
        if (answering_.joinable()) answering_.join();
    }
    // The thread holds this, so the object must stay where it was made.
    PlantedListener(const PlantedListener&) = delete;
    PlantedListener& operator=(const PlantedListener&) = delete;

private:
    core::Descriptor listener_;
    std::vector<core::Descriptor> queued_;
    // Set by the test's thread and read by the answering one, so it has to be atomic.
    std::atomic<bool> done_{false};
    std::thread answering_;
};

// Newlines are allowed, as the tool prints lines. 0x9B is the one-byte form of ESC [, which some
// terminals obey. It is looked for byte by byte, so a UTF-8 character with 0x9B inside would count
// too; the arrow (E2 86 90) and the dot (E2 80 A2) have none.
bool has_control_bytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // char may be signed: without the cast a byte from 0x80 up would be negative, and so below
        // 32.
        return (static_cast<unsigned char>(c) < 32 && c != '\n') || c == 127 || static_cast<unsigned char>(c) == 0x9B;
    });
}

TEST_F(SysopConsole, WhoShowsEveryFieldOfAPlantedAnswerAsGlyphsAndAStoppedOneAsNotAnswering)
{
    // An answer is one line of five fields parted by tabs: node, caller, minutes, place and time.
    // Four of them carry escape sequences here.
    PlantedListener hostile(folder.path(), "7",
                            "7\x1b]52;c;SGVsbG8=\x07\tMALLORY\x1b[2J\t5\t\x1b]0;pwned\x07game\tx\x1b[2J\n");
    PlantedListener stopped(folder.path(), "5", std::nullopt);
    auto door = start_node(2, "REAL CALLER");
    ASSERT_TRUE(door->caller_sees("PRESS [ENTER] TO CONTINUE")) << door->describe();

    const auto start = std::chrono::steady_clock::now();
    const ToolOutcome who = run_sysop_tool({"--folder", folder.path().string(), "who"});
    // The stopped node must cost a bounded wait and not hold up the list.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    // One silent node is enough for a status of 1, though the others are still listed.
    EXPECT_EQ(who.exit_status, 1);
    EXPECT_NE(who.err.find("node 5 did not answer"), std::string::npos) << who.err;
    // Columns are as wide as their longest field plus two spaces. Node 7's first field is cut to
    // 12 characters, "7←]52;c;SGVs", so the column takes 14 and the 2 is followed by 13 spaces.
    EXPECT_NE(who.out.find("\n2             REAL CALLER  58       title   "), std::string::npos) << who.out;
    // ESC and BEL are shown as the PC shows them, an arrow and a dot, and move nothing on root's terminal;
    // each field is cut at the width a door's has.
    EXPECT_NE(who.out.find("\n7\u2190]52;c;SGVs  MALLORY\u2190[2J  5        \u2190]0;pwned\u2022ga  x\u2190[2J\n"),
              std::string::npos)
        << who.out;
    EXPECT_FALSE(has_control_bytes(who.out)) << who.out;
    EXPECT_FALSE(has_control_bytes(who.err)) << who.err;

    // Watching the stopped node must give up as well, with the same words, instead of hanging in
    // the connection.
    SysopWatcher watcher(folder.path(), "5");
    EXPECT_EQ(watcher.wait_for_exit(8s), 1);
    EXPECT_NE(watcher.bytes().find("node 5 did not answer"), std::string::npos) << watcher.bytes();
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_for_exit(), 0);
}

TEST_F(SysopConsole, AFolderWhoseSocketPathIsTooLongForAnAddressIsReachedFromInside)
{
    // A Unix socket address on Linux holds 108 bytes of path. The loop adds 22 characters at a
    // time until the folder alone is longer than 120, so the full path cannot fit.
    std::filesystem::path deep = folder.path();
    while (deep.string().size() <= 120) deep /= "a-folder-of-the-board";
    std::filesystem::create_directories(deep);
    PlantedListener node(deep, "4", "4\tDEEP CALLER\t30\tmenu\t10:00\n");
    const ToolOutcome who = run_sysop_tool({"--folder", deep.string(), "who"});
    EXPECT_EQ(who.exit_status, 0) << who.err;
    EXPECT_NE(who.out.find("\n4     DEEP CALLER  30       menu   10:00"), std::string::npos) << who.out << who.err;
}

TEST_F(SysopConsole, NodeZeroThreeIsWatchedAsThree)
{
    auto door = start_node(3, "THIRD NODE");
    ASSERT_TRUE(door->caller_sees("PRESS [ENTER] TO CONTINUE")) << door->describe();
    // Taken as written, "03" would lead to PEGOLA-node03.sock, which no door makes. The tool has
    // to read it as a number first.
    SysopWatcher watcher(folder.path(), "03");
    EXPECT_TRUE(watcher.shows_at(24, 2, "THIRD NODE")) << watcher.describe();
    watcher.types(detach);
    EXPECT_EQ(watcher.wait_for_exit(), 0);
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_for_exit(), 0);
}

TEST_F(SysopConsole, AWatcherSeesTheGameWithTheStatusBarAndTheMinutesChangeAtTheTick)
{
    // With the clock ten times as fast, a minute passes in about 6 seconds.
    auto door = start_game(3, "NET WOLF", 10);
    SysopWatcher watcher(folder.path(), "3");
    ASSERT_TRUE(watcher.sees("DONE (CALC. SCORE)")) << watcher.describe();
    EXPECT_TRUE(watcher_shows_callers_screen(watcher, *door));
    EXPECT_TRUE(watcher.shows_at(24, 2, "NET WOLF")) << watcher.describe();
    EXPECT_TRUE(watcher.shows_at(24, 29, "PEGOLA Version # 1.2")) << watcher.describe();
    EXPECT_TRUE(watcher.shows_at(24, 60, "{Current}")) << watcher.describe();
    EXPECT_TRUE(watcher.shows_at(25, 56, "[F10]=Return to BBS!")) << watcher.describe();
    EXPECT_TRUE(watcher.sees("node 3: F10 sends the caller back to the BBS, Ctrl-] detaches"));
    // Sixty minutes less the two the door keeps; one goes at each tick.
    ASSERT_TRUE(watcher.shows_at(24, 76, " 58  ", 1s) || watcher.shows_at(24, 76, " 57  ", 1s)) << watcher.describe();
    // A tick may have passed before the watcher attached, so the next value follows from what is
    // shown: 58 leads to 57, and 57 to 56. The spaces around the number keep a longer one from
    // matching.
    const std::string minutes_now = watcher.screen().text(24, 76, 5);
    const std::string next = minutes_now == " 58  " ? " 57  " : " 56  ";
    // 15 seconds cover two of the quickened minutes, enough for a tick to fall inside.
    EXPECT_TRUE(watcher.shows_at(24, 76, next, 15s)) << watcher.describe();
    // Under faketime the door is faketime's child: the caller's hang-up ends it.
    door->caller_hangs_up();
    EXPECT_EQ(door->wait_for_exit(), 0);
}

TEST_F(SysopConsole, F10FromTheWatcherSendsTheCallerBackWithoutSavingAndTheSocketGoes)
{
    // The file is written before the door starts and compared whole afterwards, so any record
    // added or changed by the visit would show.
    const std::string before = quoted("", today(), "") + quoted("SENT BACK", "01-01-2026", " 5");
    folder.write("PEGOLA.dat", before);
    auto door = start_game(2, "SENT BACK");
    ASSERT_TRUE(socket_there(2));
    SysopWatcher watcher(folder.path(), "2");
    ASSERT_TRUE(watcher.sees("DONE (CALC. SCORE)")) << watcher.describe();
    watcher.types(f10);
    ASSERT_TRUE(door->caller_sees("Sysop has requested that you return to Test BBS")) << door->describe();
    ASSERT_TRUE(door->caller_sees("Door and Returning to Test BBS"));
    EXPECT_EQ(door->wait_for_exit(), 0);
    EXPECT_EQ(folder.read("PEGOLA.dat"), before);
    // A visit that ends under the watcher is a normal end for the tool, with status 0, just as
    // detaching is.
    EXPECT_EQ(watcher.wait_for_exit(), 0);
    EXPECT_NE(watcher.bytes().find("pegola-sysop: node 2's visit ended"), std::string::npos) << watcher.bytes();
    EXPECT_FALSE(socket_there(2));
}

TEST_F(SysopConsole, AWatcherWhoDetachesLeavesTheVisitRunningAndTheCallerUnaware)
{
    auto door = start_game(4, "UNAWARE");
    // The door must have gone quiet first, or late bytes of its own drawing would be counted as
    // caused by the watch.
    ASSERT_FALSE(door_sends_unasked(*door, 500ms));
    const std::size_t sent_before = door->line_bytes().size();
    {
        SysopWatcher watcher(folder.path(), "4");
        ASSERT_TRUE(watcher.sees("DONE (CALC. SCORE)")) << watcher.describe();
        // Keys that would mean something to the menu or the game if they got through. They go
        // ahead of the detach key so that the tool still has to deal with them.
        watcher.types("x1\r");
        watcher.types(detach);
        EXPECT_EQ(watcher.wait_for_exit(), 0);
        EXPECT_NE(watcher.bytes().find("detached from node 4; the visit goes on"), std::string::npos)
            << watcher.bytes();
    }
    door_sends_unasked(*door, 1s);
    // Equal byte counts show that attaching, typing and detaching all sent the caller nothing, not
    // even a redraw that would leave the screen the same.
    EXPECT_EQ(door->line_bytes().size(), sent_before) << "the caller got something of the watch:\n" << door->describe();
    EXPECT_TRUE(door->running());
    // The game answers its caller as before.
    door->caller_types("6");
    EXPECT_TRUE(door->line_carries("\x1b[22;2H")) << door->describe();
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_for_exit(), 0);
}

TEST_F(SysopConsole, TwoWatchersSeeTheSameScreen)
{
    auto door = start_game(5, "TWICE SEEN");
    SysopWatcher first(folder.path(), "5");
    SysopWatcher second(folder.path(), "5");
    ASSERT_TRUE(first.sees("DONE (CALC. SCORE)")) << first.describe();
    ASSERT_TRUE(second.sees("DONE (CALC. SCORE)")) << second.describe();
    // Ends the play with the board untouched, which leaves too many pegs and gives a text that was
    // not on the screen before.
    door->caller_types("D");
    ASSERT_TRUE(door->caller_sees("NO WIN! YOU LEFT TOO MANY!")) << door->describe();
    ASSERT_TRUE(first.sees("NO WIN! YOU LEFT TOO MANY!")) << first.describe();
    ASSERT_TRUE(second.sees("NO WIN! YOU LEFT TOO MANY!")) << second.describe();
    EXPECT_TRUE(watcher_shows_callers_screen(first, *door));
    EXPECT_TRUE(watcher_shows_callers_screen(second, *door));
    // The caller's screen has no status bar to compare with, so the two watchers' bars are held
    // against each other.
    for (int row = 24; row <= 25; ++row) EXPECT_EQ(first.screen().row(row), second.screen().row(row));
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_for_exit(), 0);
}

// Two barriers are tried one after the other: first the socket's file mode, then, with the mode
// opened, the door's own look at the user who connects. The messages differ, which tells the two
// refusals apart.
TEST_F(SysopConsole, AWatcherOfAnotherUserIsRefusedByTheSocketsModeAndByTheDoor)
{
    if (const std::string why = why_unprivileged_cannot_run(); !why.empty()) GTEST_SKIP() << why;
    // The other user must be able to enter the folder, or the folder would turn him away and the
    // socket's mode would never be tried.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    auto door = start_node(6, "PRIVATE");
    ASSERT_TRUE(door->caller_sees("PRESS [ENTER] TO CONTINUE")) << door->describe();
    struct stat found {};
    ASSERT_EQ(::lstat(socket_of(6).c_str(), &found), 0);
    EXPECT_EQ(found.st_mode & 07777, 0600u) << "whatever the umask";
    {
        SysopWatcher nobody(folder.path(), "6", RunAs::nobody);
        EXPECT_EQ(nobody.wait_for_exit(), 1);
        EXPECT_NE(nobody.bytes().find("node 6's console may not be reached: only the BBS's user and root may attach"),
                  std::string::npos)
            << nobody.bytes();
    }
    // Opened to everybody by mistake, the socket still lets nobody in: the door looks at who connects.
    ASSERT_EQ(::chmod(socket_of(6).c_str(), 0666), 0);
    {
        SysopWatcher nobody(folder.path(), "6", RunAs::nobody);
        EXPECT_EQ(nobody.wait_for_exit(), 1);
        EXPECT_NE(nobody.bytes().find("node 6 refused the connection"), std::string::npos) << nobody.bytes();
    }
    const ToolOutcome who = run_sysop_tool({"--folder", folder.path().string(), "who"}, RunAs::nobody);
    EXPECT_EQ(who.exit_status, 1);
    EXPECT_NE(who.err.find("node 6 refused the connection"), std::string::npos) << who.err;
    // The refused user must not learn the caller's name from the list either.
    EXPECT_EQ(who.out.find("PRIVATE"), std::string::npos);
    EXPECT_FALSE(door_sends_unasked(*door, 300ms));
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_for_exit(), 0);
    // Read after the door has ended, when all it had to say is in the file.
    const std::string said = folder.read(headless_output);
    EXPECT_NE(said.find("pegola: refused a connection to node 6's console from user 65534"), std::string::npos) << said;
}

// This door is not headless: its own console is drawn, so the message is looked for in the log
// file given with --log.
TEST_F(SysopConsole, ARefusedWatcherIsInTheLogAtOnceWhileTheConsoleIsDrawn)
{
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    folder.write("door32.sys", door32_sys("DRAWN", 60, 2, handle, 1, "Real Name", 6));
    StartOptions start;
    start.arguments = {"--log", "PEGOLA.log", "-d", (folder.path() / "door32.sys").string(),
                       (folder.path() / "Pegola.cfg").string()};
    start.link = Link::door32_socket;
    DoorSession door(folder, start);
    ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE")) << door.describe();
    ASSERT_EQ(::chmod(socket_of(6).c_str(), 0666), 0);
    SysopWatcher nobody(folder.path(), "6", RunAs::nobody);
    EXPECT_EQ(nobody.wait_for_exit(), 1);
    std::string logged;
    // The log is read again every 50 ms for up to 5 seconds, and may not exist at first. The door
    // is still running here: finding the line after SIGTERM would not show that it was written at
    // once.
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         logged.find("refused a connection") == std::string::npos && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(50ms))
        logged = folder.has("PEGOLA.log") ? folder.read("PEGOLA.log") : "";
    EXPECT_NE(logged.find("pegola: refused a connection to node 6's console from user 65534"), std::string::npos)
        << "while the visit goes on: |" << logged << "|";
    door.signal(SIGTERM);
    EXPECT_EQ(door.wait_for_exit(), 0);
}

TEST_F(SysopConsole, AWatcherWhoStopsReadingDoesNotSlowTheCallerAndGetsTheWholeScreenAfter)
{
    auto door = start_game(7, "KEEPS PLAYING");
    SysopWatcher watcher(folder.path(), "7");
    ASSERT_TRUE(watcher.sees("DONE (CALC. SCORE)")) << watcher.describe();
    // Stops the tool's process, not just the reading of its screen, so nothing empties its end of
    // the socket.
    watcher.stop_reading();
    // Far more drawings than the socket holds: each move redraws the arrow.
    for (int move = 0; move < 120; ++move) {
        // Right and left in turn, so that after 120 moves the arrow is back where it began.
        // Waiting for each drawing shows that no single move was held up.
        door->caller_types(move % 2 == 0 ? "6" : "4");
        ASSERT_TRUE(door->line_carries("\x1b[22;2H", 5s)) << "move " << move << "\n" << door->describe();
    }
    door->caller_types("D");
    ASSERT_TRUE(door->caller_sees("NO WIN! YOU LEFT TOO MANY!")) << door->describe();
    watcher.resume();
    ASSERT_TRUE(watcher.sees("NO WIN! YOU LEFT TOO MANY!")) << watcher.describe();
    // Drawings may have been lost to the stopped watcher, so matching rows mean that it was
    // brought up to date with a full screen and not with the last change alone.
    EXPECT_TRUE(watcher_shows_callers_screen(watcher, *door));
    door->signal(SIGTERM);
    EXPECT_EQ(door->wait_for_exit(), 0);
}

TEST_F(SysopConsole, ADoorThatDiesOfAFaultTakesItsSocketWithIt)
{
    auto door = start_node(11, "CRASHING");
    ASSERT_TRUE(door->caller_sees("PRESS [ENTER] TO CONTINUE")) << door->describe();
    ASSERT_TRUE(socket_there(11));
    // SIGABRT, which the sanitizers leave to the program, as a crash's abort would come.
    door->signal(SIGABRT);
    // SIGABRT is 6, so 134: the door still ends by the signal, after its socket has been removed.
    EXPECT_EQ(door->wait_for_exit(), 128 + SIGABRT);
    EXPECT_FALSE(socket_there(11));
}

TEST_F(SysopConsole, ASocketLeftByAKilledDoorIsReplacedByTheNodesNextDoor)
{
    {
        // The killed session is closed with this block, before the node's next door starts.
        auto killed = start_node(8, "KILLED");
        ASSERT_TRUE(killed->caller_sees("PRESS [ENTER] TO CONTINUE")) << killed->describe();
        killed->signal(SIGKILL);
        EXPECT_EQ(killed->wait_for_exit(), 128 + SIGKILL);
    }
    ASSERT_TRUE(socket_there(8)) << "a killed door cannot remove its socket";
    const ToolOutcome stale = run_sysop_tool({"--folder", folder.path().string(), "who"});
    // A socket with nobody behind it counts as no node at all and not as one that did not answer,
    // which would give 1.
    EXPECT_EQ(stale.exit_status, 0) << stale.err;
    EXPECT_EQ(stale.out, "No node is in the door.\n");

    auto next = start_node(8, "NEXT ONE");
    ASSERT_TRUE(next->caller_sees("PRESS [ENTER] TO CONTINUE")) << next->describe();
    SysopWatcher watcher(folder.path(), "8");
    EXPECT_TRUE(watcher.shows_at(24, 2, "NEXT ONE")) << watcher.describe();
    // The left socket must not be taken for a door still running on the node.
    EXPECT_EQ(folder.read(headless_output).find("in use"), std::string::npos) << folder.read(headless_output);
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait_for_exit(), 0);
    EXPECT_FALSE(socket_there(8));
}

TEST_F(SysopConsole, WhoListsTheBusyNodesWithTheirCallersInNodeOrder)
{
    // Started as 3, 1 and 10 so that neither the starting order nor the order of the names as
    // text, where 10 comes before 3, gives the expected list.
    auto third = start_node(3, "THIRD CALLER");
    auto first = start_node(1, "FIRST CALLER");
    auto tenth = start_game(10, "TENTH CALLER");
    reach_menu(*first);
    ASSERT_TRUE(third->caller_sees("PRESS [ENTER] TO CONTINUE")) << third->describe();
    const ToolOutcome who = run_sysop_tool({"--folder", folder.path().string(), "who"});
    EXPECT_EQ(who.exit_status, 0) << who.err;
    EXPECT_EQ(who.err, "");
    // With ordinary answers the node column is as wide as its heading: NODE and two spaces make
    // six, so five spaces follow the 1 and four follow the 10.
    const auto first_at = who.out.find("\n1     FIRST CALLER  58       menu   ");
    const auto third_at = who.out.find("\n3     THIRD CALLER  58       title  ");
    const auto tenth_at = who.out.find("\n10    TENTH CALLER  58       game   ");
    EXPECT_TRUE(who.out.starts_with("NODE  CALLER        MINUTES  WHERE  SINCE\n")) << who.out;
    EXPECT_NE(first_at, std::string::npos) << who.out;
    EXPECT_NE(third_at, std::string::npos) << who.out;
    EXPECT_NE(tenth_at, std::string::npos) << who.out;
    // A row that is missing has the largest position there is and could pass as the last one, so
    // the three checks above are needed as well.
    EXPECT_TRUE(first_at < third_at && third_at < tenth_at) << who.out;
    for (auto* door : {&first, &third, &tenth}) {
        (*door)->signal(SIGTERM);
        EXPECT_EQ((*door)->wait_for_exit(), 0);
    }
    const ToolOutcome after = run_sysop_tool({"--folder", folder.path().string(), "who"});
    EXPECT_EQ(after.out, "No node is in the door.\n");
}

TEST_F(SysopConsole, ADoorWithItsCallerOnStandardInputAndOutputServesItsConsoleToo)
{
    // The node number comes from the drop file, and with it the socket's name, though the caller
    // is not on a socket here.
    folder.write("door32.sys", door32_sys("PTY CALLER", 60, 0, "0", 1, "Real Name", 9));
    StartOptions start;
    start.arguments = {"--stdio", (folder.path() / "Pegola.cfg").string()};
    start.link = Link::stdio_pty;
    DoorSession door(folder, start);
    reach_menu(door);
    SysopWatcher watcher(folder.path(), "9");
    EXPECT_TRUE(watcher.sees("of your choice:")) << watcher.describe();
    EXPECT_TRUE(watcher.shows_at(24, 2, "PTY CALLER")) << watcher.describe();
    watcher.types(f10);
    ASSERT_TRUE(door.caller_sees("Sysop has requested that you return to Test BBS")) << door.describe();
    EXPECT_EQ(door.wait_for_exit(), 0);
    EXPECT_FALSE(socket_there(9));
}

} // namespace
} // namespace pegola::e2e
