// The door's side of the sysop's console: the socket in the folder, who may connect, and what a watcher
// that reads slowly or vanishes costs the door.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/local_socket.h"
#include "door/terminal/console_protocol.h"
#include "door/terminal/console_server.h"
#include "tests/core/scratch_folder.h"
#include "tests/support/caller_screen.h"
#include "tests/support/fake_host.h"
#include "tests/support/unprivileged.h"

namespace pegola::terminal {
namespace {

namespace protocol = console_protocol;
using namespace std::chrono_literals;

// The name holds a tab, which is also the separator of the who line, and a byte above 0x7F, so the
// summary test can see what becomes of each. The escape ends at 0x82 because T is no hex digit.
protocol::NodeSummary jane() { return {"3", "JANE \x82T\tOILE", 42, "game", "14:02"}; }

// Each test builds its servers as locals, so they are gone before the folder and the terminal they
// were given. Nothing runs in the background: a server accepts, reads and draws only when the test
// calls step, which is what lets a test fix exactly what has arrived before the door looks.
class ConsoleServerTest : public ::testing::Test {
protected:
    std::filesystem::path socket_path(const std::string& node = "3") const
    {
        return folder.path / console_socket_name(node);
    }
    // Gives back what the server reports: an empty string when it serves, otherwise the reason it
    // does not. The tests compare against both.
    std::string serve(ConsoleServer& server, const std::string& node = "3")
    {
        return server.serve(folder.path, node, jane);
    }
    // A connection that has sent request; the server takes it at its next step.
    core::Descriptor attach(ConsoleServer& server, std::string_view request = protocol::watch_request)
    {
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand
        // in a function that returns one. A failed connect is therefore reported here and the test
        // goes on.
        core::Descriptor peer = core::connect_local(socket_path());
        EXPECT_TRUE(peer.is_open()) << std::strerror(errno);
        // MSG_NOSIGNAL turns a send to a closed peer into an error return; without it SIGPIPE
        // would end the whole test program.
        EXPECT_EQ(::send(peer.get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // One step takes the connection, reads its request and presents the grid, so a watcher's
        // first drawing or a who answer can be read as soon as attach returns.
        step(server);
        return peer;
    }
    // What the door does between its steps: take keys, and bring the screen up to date.
    std::string step(ConsoleServer& server)
    {
        std::string keys;
        server.collect_keys(keys);
        server.present(grid);
        return keys;
    }

    testing::ScratchFolder folder;
    testing::FakeTerminal own;
    ScreenGrid grid;
};

// True for an end of stream as well as for bytes, because poll reports both as readable; callers
// that must tell them apart follow with a recv and look for 0. With no patience given it only
// looks and does not wait.
bool readable(int fd, std::chrono::milliseconds patience = 0ms)
{
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, static_cast<int>(patience.count())) == 1;
}

// Everything the peer can read now, waiting a little for the first bytes.
std::string read_available(int fd)
{
    std::string bytes;
    // Only the first look waits, up to 500 ms; after that the loop stops at the first moment with
    // nothing to read. That suffices because the server has finished its sends by the time step
    // returns.
    for (auto patience = 500ms; readable(fd, patience); patience = 0ms) {
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // 0 is the peer's close and -1 is nothing there or an error; either way what was gathered
        // so far is the result.
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// What a drawing shows in its first row, for a readable report; "" for no drawing.
std::string first_row_of(const std::string& bytes)
{
    // Decodes only the last snapshot_size bytes, so after several drawings in a row the newest is
    // the one reported. Fewer bytes than one drawing are named as a part.
    if (bytes.size() < protocol::snapshot_size) return bytes.empty() ? "" : "(part of a drawing)";
    auto grid = protocol::grid_of(std::string_view(bytes).substr(bytes.size() - protocol::snapshot_size));
    return grid ? testing::grid_row(*grid, 1) : "(not a drawing)";
}

ScreenGrid grid_with(const std::string& text, int row = 1)
{
    ScreenGrid grid;
    // Rows and columns count from 1, so the first letter, i = 0, goes to column 1. Cells beyond
    // the text keep the blank grid's contents.
    for (std::size_t i = 0; i < text.size(); ++i) grid.at(row, static_cast<int>(i) + 1).glyph = text[i];
    return grid;
}

TEST_F(ConsoleServerTest, TheSocketIsTheOwnersAloneWhateverTheUmaskAndGoesWhenServingStops)
{
    // With a umask of 0 nothing is masked off, so the 0600 found below must come from the server
    // itself. The umask belongs to the whole process, and it is put back before the first ASSERT,
    // which could leave the test early.
    const mode_t found = ::umask(0);
    ConsoleServer server(own);
    const std::string problem = serve(server);
    ::umask(found);
    ASSERT_EQ(problem, "");
    struct stat socket {};
    // lstat looks at the entry itself, so a symbolic link in the socket's place would not pass for
    // a socket.
    ASSERT_EQ(::lstat(socket_path().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so those
    // must be clear too.
    EXPECT_EQ(socket.st_mode & 07777, 0600u);
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(ConsoleServerTest, WhatStandsInTheSocketsPlaceIsReplacedOnlyWhenNobodyAnswersOnIt)
{
    {
        // A killed door's socket: bound, then left without a listener.
        core::Descriptor killed(::socket(AF_UNIX, SOCK_STREAM, 0));
        const auto address = core::local_address(socket_path());
        // Closing the descriptor at the end of this scope does not remove the name that bind made.
        // The socket file stays in the folder and a connect to it is refused, which is how the
        // server can tell a dead door from a live one.
        ASSERT_EQ(::bind(killed.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    }
    ConsoleServer replacing(own);
    EXPECT_EQ(serve(replacing), "");
    // This succeeds without a step, since the kernel completes a connect as soon as the listener's
    // queue has room.
    EXPECT_TRUE(core::connect_local(socket_path()).is_open());

    ConsoleServer second(own);
    const std::string live = serve(second);
    EXPECT_NE(live.find("node 3's console is not served: another door answers on"), std::string::npos) << live;
    // Stopping a server that never came to serve must not remove the socket at that path, because
    // it belongs to the first door.
    second.stop();
    EXPECT_TRUE(core::connect_local(socket_path()).is_open()) << "the first door keeps its socket";
    replacing.stop();

    // A plain file is neither replaced when serving starts nor deleted when it stops; the contents
    // are compared afterwards to prove both.
    testing::write_file(socket_path("4"), "the sysop's notes");
    ConsoleServer beside_a_file(own);
    const std::string file = serve(beside_a_file, "4");
    EXPECT_NE(file.find("is there and is not a socket"), std::string::npos) << file;
    beside_a_file.stop();
    EXPECT_EQ(testing::read_file(socket_path("4")), "the sysop's notes");
}

TEST_F(ConsoleServerTest, OnlyANodesNameNamesTheSocket)
{
    // Names with a slash would lead out of the folder. The others lack digits, have something
    // beside them, or are too long: ten digits are refused here, while the nine of 000000012 are
    // taken in the next test.
    for (const char* node : {"../3", "3/..", "", "pid", "node3", "1234567890", "-1", "3 "}) {
        SCOPED_TRACE(node);
        ConsoleServer server(own);
        EXPECT_NE(serve(server, node), "");
        EXPECT_FALSE(server.serving());
    }
    EXPECT_EQ(node_of_socket_name("PEGOLA-node12.sock"), "12");
    EXPECT_EQ(node_of_socket_name("PEGOLA-pid4711.sock"), "pid4711");
    // A leading zero is refused when reading a file name back, although it is accepted from the
    // command side: the door drops it before naming its socket, so no socket of its own is called
    // node03.
    for (const char* name : {"PEGOLA-node.sock", "PEGOLA-nodex.sock", "PEGOLA-12.sock", "PEGOLA.dat", "PEGOLA-pid.sock",
                             "PEGOLA-node03.sock"})
        EXPECT_EQ(node_of_socket_name(name), std::nullopt) << name;
}

TEST_F(ConsoleServerTest, NodeZeroThreeIsNodeThree)
{
    // Leading zeros go, but a name of zeros alone keeps one: 00 becomes 0, not an empty name. The
    // same holds for the digits after pid, so pid0042 becomes pid42.
    for (const auto& [given, one] : std::vector<std::pair<std::string, std::string>>{
             {"03", "3"}, {"000000012", "12"}, {"0", "0"}, {"00", "0"}, {"pid0042", "pid42"}, {"7", "7"}}) {
        EXPECT_EQ(node_name(given), one) << given;
        EXPECT_EQ(console_socket_name(given), console_socket_name(one)) << given;
    }
    ConsoleServer server(own);
    ASSERT_EQ(serve(server, "03"), "");
    EXPECT_TRUE(std::filesystem::exists(socket_path("3")));
    EXPECT_EQ(node_of_socket_name(socket_path("3").filename().string()), "3");
    // Both spellings lead to one socket, so a second door for the same node meets the first
    // instead of serving beside it.
    ConsoleServer same_node(own);
    const std::string second = serve(same_node, "3");
    EXPECT_NE(second.find("another door answers"), std::string::npos) << second;
}

// Connects as the tool does and sends the request, without a step of the server's.
core::Descriptor connect_and_send(const std::filesystem::path& path, std::string_view request)
{
    core::Descriptor peer = core::connect_local(path);
    EXPECT_TRUE(peer.is_open()) << std::strerror(errno);
    if (peer.is_open()) ::send(peer.get(), request.data(), request.size(), MSG_NOSIGNAL);
    return peer;
}

TEST_F(ConsoleServerTest, TheCapCountsLiveConnectionsOnlyAndWhenReachedSaysItIsBusy)
{
    std::vector<std::string> said;
    ConsoleServer server(own);
    server.say = [&](const std::string& text) { said.push_back(text); };
    ASSERT_EQ(serve(server), "");
    std::vector<core::Descriptor> watchers;
    // Stops one short of the cap, which leaves a single free place: with a cap of 16, 15 watchers
    // are attached.
    for (std::size_t i = 0; i + 1 < most_console_connections; ++i) watchers.push_back(attach(server));
    ASSERT_EQ(server.watcher_count(), most_console_connections - 1);

    // Connections that came and went between two steps, and one watcher gone unread: none of them is live
    // when the next one comes.
    for (int cycle = 0; cycle < 3; ++cycle) connect_and_send(socket_path(), protocol::watch_request);
    // The server has not yet noticed this watcher's close. If it counted the dead one and the
    // three hang-ups as attached, the who request that follows would be told the console is busy.
    watchers.back().close();
    watchers.pop_back();
    core::Descriptor asking = connect_and_send(socket_path(), protocol::who_request);
    step(server);
    step(server);
    EXPECT_EQ(read_available(asking.get()), protocol::summary_line(jane()));

    // Every place taken by a live watcher: the next is told the console is busy, not that it may not attach.
    while (watchers.size() < most_console_connections) watchers.push_back(attach(server));
    // Five refusals in a row: the first is reported at once and the other four are only counted,
    // which gives the "4 more" that stop reports below.
    for (int more = 0; more < 5; ++more) {
        core::Descriptor turned_away = attach(server, protocol::who_request);
        EXPECT_EQ(read_available(turned_away.get()), protocol::busy);
    }
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said[0].find("refused a connection to node 3's console from user"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(": 16 are attached already"), std::string::npos) << said[0];
    // A flood of refusals is one report and a count, not a report each.
    EXPECT_EQ(said.size(), 1u);
    server.stop();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "4 more connections were refused by node 3's console");
}

TEST_F(ConsoleServerTest, AConnectionThatAsksNothingIsClosedAfterAShortTime)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    std::vector<core::Descriptor> silent;
    // A step after each connect lets the server take them one by one; left to queue up, they would
    // be taken only a few at each look and the places might not all be filled.
    for (std::size_t i = 0; i < most_console_connections; ++i) {
        silent.push_back(core::connect_local(socket_path()));
        step(server);
    }
    core::Descriptor early = attach(server, protocol::who_request);
    EXPECT_EQ(read_available(early.get()), protocol::busy) << "the silent ones hold every place for now";

    // The door is woken when their time is up, and not before.
    EXPECT_FALSE(readable(server.key_handle(), request_patience / 2));
    EXPECT_TRUE(readable(server.key_handle(), request_patience));
    // The silent connections were opened at slightly different moments, so their time may run out
    // over several wakes. The loop steps as long as the handle keeps waking it within 500 ms, and
    // the deadline stops it if the wakes never end.
    for (auto deadline = std::chrono::steady_clock::now() + request_patience;
         server.watcher_count() == 0 && readable(server.key_handle(), 500ms) &&
         std::chrono::steady_clock::now() < deadline;)
        step(server);
    for (auto& peer : silent) {
        char byte;
        EXPECT_TRUE(readable(peer.get(), 500ms));
        // A result of 0 is an orderly close; a connection still open with nothing to read would
        // give -1 instead.
        EXPECT_EQ(::recv(peer.get(), &byte, 1, MSG_DONTWAIT), 0) << "closed by the door";
    }
    core::Descriptor later = attach(server, protocol::who_request);
    EXPECT_EQ(read_available(later.get()), protocol::summary_line(jane()));
    EXPECT_FALSE(readable(server.key_handle(), 50ms)) << "nothing left to wake for";

    // A line longer than any request is no request: closed at once, not at the end of the patience.
    core::Descriptor rambling = attach(server, std::string(100, 'x'));
    char byte;
    EXPECT_TRUE(readable(rambling.get(), 500ms));
    EXPECT_EQ(::recv(rambling.get(), &byte, 1, MSG_DONTWAIT), 0);
}

TEST_F(ConsoleServerTest, AFloodOfConnectionsIsTakenAFewAtEachLook)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    // As many as the queue holds, all asking before the door looks.
    std::vector<core::Descriptor> asking;
    // The server makes no step here, so the queue only grows until a connect fails for want of
    // room, and that failure ends the loop.
    for (;;) {
        core::Descriptor peer = core::connect_local(socket_path());
        if (!peer.is_open()) break;
        ::send(peer.get(), "who\n", 4, MSG_NOSIGNAL);
        asking.push_back(std::move(peer));
    }
    // With no more connections than one look takes, the checks below would pass even if the server
    // had no such bound.
    ASSERT_GT(asking.size(), static_cast<std::size_t>(accepts_per_look));
    // Counts the peers that have something to read, whatever the answer says. A peer still in the
    // queue has nothing.
    const auto answered = [&] {
        return std::count_if(asking.begin(), asking.end(),
                             [](const core::Descriptor& peer) { return readable(peer.get()); });
    };
    step(server);
    EXPECT_EQ(answered(), accepts_per_look) << "the rest wait for the door's next look";
    EXPECT_TRUE(readable(server.key_handle())) << "and wake it for it";
    // As many looks as there are connections is more than enough, since one look takes several.
    for (std::size_t looks = 0; looks < asking.size(); ++looks) step(server);
    EXPECT_EQ(answered(), static_cast<long>(asking.size()));
}

TEST_F(ConsoleServerTest, AWatcherThatFloodsIsReadABoundedAmountEachSecondAndItsF10StillComes)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    core::Descriptor watcher = attach(server);
    ::fcntl(watcher.get(), F_SETFL, O_NONBLOCK);
    // Four seconds' worth of a line that never ends, then a newline to finish it, so that f10
    // stands as a line of its own and is not the tail of the flood.
    std::string flood(4 * watcher_bytes_per_second, 'x');
    flood += "\nf10\n";
    std::size_t sent = 0;
    // The watcher's socket does not block, because the server reads only in this same thread and a
    // blocking send to a full buffer would hang the test. A send that fails ends the loop, max
    // keeps its -1 out of the sum, and the ASSERT then demands that all was accepted.
    for (ssize_t got = 0; got >= 0 && sent < flood.size(); sent += static_cast<std::size_t>(std::max<ssize_t>(got, 0)))
        got = ::send(watcher.get(), flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
    ASSERT_EQ(sent, flood.size());
    std::string keys = step(server);
    // Past its second's worth, it no longer wakes the door, though it has sent far more.
    EXPECT_FALSE(readable(server.key_handle(), 300ms));
    EXPECT_EQ(server.watcher_count(), 1u);
    const auto start = std::chrono::steady_clock::now();
    int wakes = 0;
    // Steps only when the handle wakes it, as the door would, so that wakes measures what the
    // flood costs. The 30 s limit ends the loop if the key never comes.
    while (keys.empty() && std::chrono::steady_clock::now() - start < 30s) {
        if (!readable(server.key_handle(), 2000ms)) continue;
        ++wakes;
        keys = step(server);
    }
    EXPECT_EQ(keys, std::string("\0\x44", 2)) << "the F10 after the flood is taken, in time";
    // The flood is four whole seconds' worth, plus a few bytes, so the bound is 2 * 4 + 2 = 10
    // wakes. A handle that stayed readable while the watcher was over its allowance would pass
    // that number almost at once.
    EXPECT_LE(wakes, 2 * static_cast<int>(flood.size() / watcher_bytes_per_second) + 2)
        << "about one wake a second for the flood";
    // The step before start already took the first second's worth, so about three more allowances
    // are needed; 2 s leaves room for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s) << "taken at its bound, not at once";
}

TEST_F(ConsoleServerTest, NobodyConnectingMeansNothingToWakeFor)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    step(server);
    EXPECT_FALSE(readable(server.key_handle(), 50ms));
    // Connects and asks nothing. Once taken, it has only its time limit left to wake the door, and
    // the 50 ms look below ends before that.
    core::Descriptor peer = core::connect_local(socket_path());
    EXPECT_TRUE(readable(server.key_handle(), 500ms)) << "a connection wakes the door";
    step(server);
    EXPECT_FALSE(readable(server.key_handle(), 50ms)) << "taken, it wakes the door no more";
}

TEST_F(ConsoleServerTest, AWatcherGetsTheWholeScreenAtOnceThenEachChangeAndSendsF10)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    // Set and presented before anybody watches, so the watcher's first drawing has to come from
    // the screen the server keeps and not from a change.
    grid = grid_with("THE TITLE");
    step(server);
    core::Descriptor watcher = attach(server);
    std::string received = read_available(watcher.get());
    // Compared inside EXPECT_TRUE so that a failure prints the first row and not the bytes of two
    // whole drawings.
    EXPECT_TRUE(received == protocol::snapshot_of(grid)) << first_row_of(received);
    step(server);
    EXPECT_EQ(first_row_of(read_available(watcher.get())), "") << "nothing changed, nothing sent";
    grid = grid_with("THE GAME");
    step(server);
    received = read_available(watcher.get());
    EXPECT_TRUE(received == protocol::snapshot_of(grid)) << first_row_of(received);
    EXPECT_EQ(own.drawn, grid) << "the door's own terminal is drawn as before";

    // Other keys, requests repeated on a watching connection and F10 in capitals all give no key,
    // and none of them costs the watcher its place.
    for (std::string_view other : {"f1\n", "watch\n", "who\n", "F10\n"}) {
        ::send(watcher.get(), other.data(), other.size(), MSG_NOSIGNAL);
        EXPECT_EQ(step(server), "") << other;
    }
    ::send(watcher.get(), "f10\n", 4, MSG_NOSIGNAL);
    // The length is given because the first byte is NUL: built from the literal alone, the string
    // would be empty.
    EXPECT_EQ(step(server), std::string("\0\x44", 2));
    EXPECT_EQ(server.watcher_count(), 1u);
}

TEST_F(ConsoleServerTest, WhoIsOneLineWithoutControlBytesAndTheConnectionEnds)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    core::Descriptor asking = attach(server, protocol::who_request);
    const std::string answer = read_available(asking.get());
    // The tab inside the name has become a space, so the line still splits into five fields; the
    // byte 0x82 passes unchanged.
    EXPECT_EQ(answer, "3\tJANE \x82T OILE\t42\tgame\t14:02\n");
    EXPECT_EQ(protocol::summary_of(answer)->caller_name, "JANE \x82T OILE");
    char more;
    // This recv blocks, so it returns 0 only once the door has closed its end.
    EXPECT_EQ(::recv(asking.get(), &more, 1, 0), 0) << "closed after the answer";

    core::Descriptor unknown = attach(server, "spy\n");
    EXPECT_EQ(::recv(unknown.get(), &more, 1, 0), 0) << "a request it does not know is closed at once";
    EXPECT_EQ(server.watcher_count(), 0u);
}

// A tool of another build asks in its own version of the protocol (the first tools in none): it is told the
// door's, and nothing it would misread.
TEST_F(ConsoleServerTest, ARequestOfAnotherVersionIsAnsweredWithTheDoorsOwnAndClosed)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    // None of the numbers here may be the current protocol version: if that is raised to one of
    // them, its row would be served and must be changed.
    for (std::string_view request : {"watch\n", "who\n", "watch 1\n", "who 3\n", "watch 12\n"}) {
        SCOPED_TRACE(std::string(request));
        core::Descriptor asking = attach(server, request);
        EXPECT_EQ(read_available(asking.get()), "version " + std::to_string(protocol::version) + "\n");
        char more;
        EXPECT_EQ(::recv(asking.get(), &more, 1, 0), 0) << "closed after the answer";
        EXPECT_EQ(protocol::version_in(protocol::other_version_answer()), protocol::version);
    }
    EXPECT_EQ(server.watcher_count(), 0u);
    core::Descriptor watcher = attach(server, protocol::watch_request);
    EXPECT_TRUE(read_available(watcher.get()) == protocol::snapshot_of(grid)) << "this version's request is served";
}

TEST_F(ConsoleServerTest, AWatcherThatStopsReadingCostsOneDrawingAndGetsTheNewestWhenItReadsAgain)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    core::Descriptor watcher = attach(server);
    const int small = 4096;
    ::setsockopt(watcher.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Far more drawings than the socket holds; each present returns at once.
    const auto start = std::chrono::steady_clock::now();
    for (int change = 0; change < 2000; ++change) {
        grid = grid_with("CHANGE " + std::to_string(change));
        step(server);
    }
    // 20 s for 2000 steps allows 10 ms each, far more than a present needs and far less than
    // waiting for a watcher that does not read.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "presents must not wait for the watcher";
    std::string received;
    // Reading makes room, and only the next step can use it to send the rest of a drawing or the
    // newest one, so the two must alternate. Fifty rounds bound the loop.
    for (int round = 0; round < 50 && !received.ends_with(protocol::snapshot_of(grid)); ++round) {
        received += read_available(watcher.get());
        step(server);
    }
    // A length that is a whole number of drawings shows that the one cut off by the full socket
    // was finished before a newer one began.
    ASSERT_EQ(received.size() % protocol::snapshot_size, 0u);
    EXPECT_TRUE(received.ends_with(protocol::snapshot_of(grid)))
        << "the newest comes last, not " << first_row_of(received);
    // A quarter of the changes, 500 drawings, is a loose ceiling; without dropping, all 2000 would
    // arrive.
    EXPECT_LT(received.size(), 2000 * protocol::snapshot_size / 4) << "the drawings it could not take were dropped";
}

TEST_F(ConsoleServerTest, ADoorWhoseQueueIsFullIsNotWaitedOnAndNotReplaced)
{
    // A listener that takes nobody, as a stopped door is.
    core::Descriptor stopped(::socket(AF_UNIX, SOCK_STREAM, 0));
    const auto address = core::local_address(socket_path());
    ASSERT_EQ(::bind(stopped.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ASSERT_EQ(::listen(stopped.get(), 0), 0);
    std::vector<core::Descriptor> queued;
    for (core::Descriptor peer = core::connect_local(socket_path()); peer.is_open();
         peer = core::connect_local(socket_path()))
        queued.push_back(std::move(peer));
    // errno still holds the failure of the loop's last connect, so no other call may come between
    // the loop and this check.
    EXPECT_EQ(errno, EAGAIN) << "a connect to a full queue says so at once";
    ConsoleServer server(own);
    const std::string problem = serve(server);
    // A full queue counts as an answer, because only a live listener has one. Taking it for a dead
    // socket would let a second door replace one that is merely stopped.
    EXPECT_NE(problem.find("another door answers on"), std::string::npos) << problem;
    EXPECT_FALSE(server.serving());
}

TEST_F(ConsoleServerTest, AWatcherThatVanishesMidDrawingIsDropped)
{
    ConsoleServer server(own);
    ASSERT_EQ(serve(server), "");
    core::Descriptor watcher = attach(server);
    grid = grid_with("BEFORE");
    step(server);
    char part[100];
    // Takes only the first 100 bytes, so the connection is closed with the rest of a drawing still
    // unread.
    ASSERT_EQ(::recv(watcher.get(), part, sizeof part, 0), static_cast<ssize_t>(sizeof part));
    watcher.close();
    for (int change = 0; change < 3; ++change) {
        grid = grid_with("AFTER " + std::to_string(change));
        step(server);
    }
    EXPECT_EQ(server.watcher_count(), 0u);
    // A hung-up connection left in the handle would be readable for good and keep the door awake,
    // so dropping it must also take it out of there.
    EXPECT_FALSE(readable(server.key_handle(), 50ms));
}

TEST_F(ConsoleServerTest, AnotherUserIsRefusedAtOnceAndSaid)
{
    std::vector<std::string> said;
    ConsoleServer server(own);
    server.say = [&](const std::string& text) { said.push_back(text); };
    ASSERT_EQ(serve(server), "");
    // Opened to everybody by mistake: the door still looks at who connects.
    ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);
    const std::string path = socket_path().string();
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups go before the user, because after setuid the process no longer has the right
        // to change them. The switch needs a privileged test run; without one the child ends with
        // 126.
        if (::setgroups(0, nullptr) != 0 || ::setgid(testing::unprivileged_group) != 0 ||
            ::setuid(testing::unprivileged_user) != 0)
            ::_exit(126);
        // The child leaves by _exit on every path, so it neither runs the parent's destructors,
        // which would reach the shared scratch folder, nor goes on with the remaining tests.
        core::Descriptor peer = core::connect_local(path);
        if (!peer.is_open()) ::_exit(3);
        ::send(peer.get(), "watch\n", 6, MSG_NOSIGNAL);
        std::string reply;
        char byte;
        while (reply.size() < 64 && readable(peer.get(), 5000ms) && ::recv(peer.get(), &byte, 1, 0) == 1) reply += byte;
        ::_exit(reply == protocol::refusal ? 0 : 2);
    }
    // The door takes the connection at its steps, here, while the other user waits for its answer.
    int status = -1;
    // The server lives in this process, so the parent has to keep stepping while the child waits;
    // WNOHANG keeps waitpid from stopping that.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        step(server);
        if (::waitpid(child, &status, WNOHANG) == child) break;
        ::usleep(10'000);
    }
    // If the deadline passes first, status is still -1, which does not read as a normal exit, so a
    // child that never ended fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: could not connect, 2: not refused";
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("refused a connection to node 3's console from user 65534"), std::string::npos) << said[0];
    EXPECT_EQ(server.watcher_count(), 0u);
}

} // namespace
} // namespace pegola::terminal
