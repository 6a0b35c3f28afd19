/*
 * Tests how the door decides which line its caller is on, from the drop file and the command
 * options, and what start-up and closing then do with that line. The ChooseLine tests call
 * choose_line directly with real descriptors from Handles and drop files from door32, and check
 * the returned choice or the report in the exception. The HandedStartUp tests run whole visits
 * through run_visit on a fake host, with a place that records the choice instead of building a
 * line. The last test drives a real CallerLine over a socket pair. Descriptors must stay open
 * while the code under test inspects them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/base/visit_end.h"
#include "door/control/caller_line.h"
#include "door/control/visit.h"
#include "tests/support/drop_file_text.h"
#include "tests/support/fake_host.h"
#include "tests/support/unanswering_host.h"

namespace pegola::control {
namespace {

using testing::numbered_lines;
using testing::write_file;

// Descriptors of each kind a BBS might leave open, closed at the end.
class Handles {
public:
    // Opens real descriptors, since the kind of a descriptor can be learnt only from the system.
    // The ones not offered to tests are kept as well, because their being open is part of the
    // setting.
    Handles()
    {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        // The other end is never used by a test, but it has to stay open for this one to have a
        // living peer.
        socket = keep(pair[0]);
        keep(pair[1]);
        int master = -1;
        int slave = -1;
        ::openpty(&master, &slave, nullptr, nullptr, nullptr);
        // With the master side closed the slave would be a hung-up terminal, so both sides live as
        // long as the object.
        keep(master);
        terminal = keep(slave);
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
        pipe = keep(pipe_ends[0]);
        keep(pipe_ends[1]);
        file = keep(::open("/dev/null", O_RDONLY));
        // A stream socket that is neither connected nor put into the listening state; having no
        // peer is what the tests need from it.
        listening = keep(::socket(AF_INET, SOCK_STREAM, 0));
        datagram = keep(::socket(AF_INET, SOCK_DGRAM, 0));
        // A number no descriptor of this process has.
        closed = keep(::dup(file));
        ::close(closed);
        // Takes the closed number off the list again. The destructor would otherwise close it a
        // second time, and by then the system may have given that number to some other descriptor.
        open_.pop_back();
    }
    ~Handles()
    {
        for (int fd : open_) ::close(fd);
    }
    int socket, terminal, pipe, file, listening, datagram, closed;

private:
    // Records the descriptor for the destructor and hands it back, so that opening, recording and
    // assigning fit in one statement.
    int keep(int fd)
    {
        open_.push_back(fd);
        return fd;
    }
    std::vector<int> open_;
};

// Builds the drop file as if it had been read, with each value both parsed and as text. The text
// of the comm type is "1" for serial and "2" for anything else, so tests with a local or unknown
// type set comm_type_text themselves where it matters.
DropFile door32(CommType comm, int handle)
{
    DropFile drop;
    drop.door32 = true;
    drop.comm_type = comm;
    drop.comm_type_text = comm == CommType::serial ? "1" : "2";
    drop.handle = handle;
    drop.handle_text = std::to_string(handle);
    return drop;
}

TEST(ChooseLine, AHandedDescriptorMustBeOpenAndOfTheFittingKind)
{
    Handles h;
    struct Case {
        const char* label;
        CommType comm;
        int handle;
        const char* reason; // nullptr: usable
    };
    // The comm type and the descriptor have to agree: the same terminal is accepted for serial and
    // refused for telnet, and the socket the other way round. The remaining kinds are refused
    // under telnet, each with wording of its own.
    const Case cases[] = {
        {"a socket for telnet", CommType::telnet, h.socket, nullptr},
        {"a terminal for serial", CommType::serial, h.terminal, nullptr},
        {"a terminal for telnet", CommType::telnet, h.terminal, "is a terminal"},
        {"a socket for serial", CommType::serial, h.socket, "is a connected socket"},
        {"a pipe", CommType::telnet, h.pipe, "a pipe"},
        {"a file", CommType::telnet, h.file, "not a socket or a terminal"},
        {"a socket with no caller", CommType::telnet, h.listening, "without a caller"},
        {"a datagram socket", CommType::telnet, h.datagram, "not a stream socket"},
        {"a closed number", CommType::telnet, h.closed, "is not an open descriptor"},
        {"a closed number for serial", CommType::serial, h.closed, "is not an open descriptor"},
    };
    for (const auto& c : cases) {
        const DropFile drop = door32(c.comm, c.handle);
        // A usable handle must come back unchanged, with the kind that follows from the comm type.
        if (!c.reason) {
            LineChoice choice = choose_line(drop, {});
            EXPECT_EQ(choice.kind, c.comm == CommType::telnet ? LineKind::inherited_socket : LineKind::inherited_tty)
                << c.label;
            EXPECT_EQ(choice.handle, c.handle) << c.label;
            continue;
        }
        try {
            choose_line(drop, {});
            // Reached only if choose_line returned; the failure is recorded and the loop goes on
            // to the next case.
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const UnusableLine& unusable) {
            // The space after the number keeps handle 1 from matching a report about handle 12.
            EXPECT_NE(unusable.report.find("Handle " + std::to_string(c.handle) + " "), std::string::npos)
                << unusable.report;
            EXPECT_NE(unusable.report.find(c.reason), std::string::npos) << c.label << ": " << unusable.report;
            EXPECT_EQ(unusable.report.find('\n'), std::string::npos) << c.label;
        }
    }
}

TEST(ChooseLine, AHandleOrCommTypeItCannotReadIsNamedInTheReport)
{
    DropFile no_number = door32(CommType::telnet, 0);
    // An unreadable handle is one with no number but with its text kept, which is what the report
    // then quotes.
    no_number.handle.reset();
    no_number.handle_text = "sock5";
    DropFile unknown = door32(CommType::unknown, 0);
    unknown.comm_type_text = "7";
    // The quotation marks belong to the searched text, so a bare 7 elsewhere in the report would
    // not pass.
    for (auto [drop, named] : {std::pair{no_number, "'sock5'"}, std::pair{unknown, "'7'"}}) {
        try {
            choose_line(drop, {});
            ADD_FAILURE() << named << " accepted";
        } catch (const UnusableLine& unusable) {
            EXPECT_NE(unusable.report.find(named), std::string::npos) << unusable.report;
        }
    }
}

TEST(ChooseLine, AFieldOfAMegabyteOrWithControlBytesIsShownCutAndPlainInItsOneLine)
{
    DropFile huge = door32(CommType::telnet, 0);
    huge.handle.reset();
    huge.handle_text = std::string(1 << 20, '9');
    DropFile steering = door32(CommType::unknown, 0);
    // Escape, [2J would clear a terminal and 7 would ring its bell if the report printed them raw.
    // Each control byte is to appear as a question mark, so the field starts '2?[2J?xxx.
    steering.comm_type_text = "2\x1b[2J\x07" + std::string(1 << 20, 'x');
    for (auto [drop, start] : {std::pair{huge, "'9999999999"}, std::pair{steering, "'2?[2J?xxx"}}) {
        try {
            choose_line(drop, {});
            ADD_FAILURE() << start << " accepted";
        } catch (const UnusableLine& unusable) {
            EXPECT_NE(unusable.report.find(start), std::string::npos) << unusable.report;
            // The field holds 1,048,576 characters or more, so a report under 200 shows that it
            // was cut.
            EXPECT_LT(unusable.report.size(), 200u);
            // Where char is signed, bytes from 128 up are negative and would count as control
            // characters without the cast.
            EXPECT_EQ(std::count_if(unusable.report.begin(), unusable.report.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }),
                      0);
        }
    }
}

TEST(ChooseLine, StdioWinsAndTelnetFollowsTheLineUnlessAsked)
{
    Handles h;
    CommandOptions stdio;
    stdio.stdio = true;
    // Whatever the drop file says of the port, even a handle that could not be used.
    for (const DropFile& drop : {DropFile{}, door32(CommType::telnet, h.closed), door32(CommType::unknown, 0)}) {
        LineChoice choice = choose_line(drop, stdio);
        EXPECT_EQ(choice.kind, LineKind::standard_streams);
        EXPECT_FALSE(choice.telnet);
    }
    // Standard streams carry plain bytes by default, and an explicit request still turns telnet
    // on.
    stdio.telnet = TelnetChoice::on;
    EXPECT_TRUE(choose_line(DropFile{}, stdio).telnet);

    // Without a request the line decides: on for a handed socket, off for a handed terminal. With
    // nothing handed over, the choice falls to the serial port, also without telnet.
    EXPECT_TRUE(choose_line(door32(CommType::telnet, h.socket), {}).telnet);
    CommandOptions no_telnet;
    no_telnet.telnet = TelnetChoice::off;
    EXPECT_FALSE(choose_line(door32(CommType::telnet, h.socket), no_telnet).telnet);
    EXPECT_FALSE(choose_line(door32(CommType::serial, h.terminal), {}).telnet);
    EXPECT_EQ(choose_line(DropFile{}, {}).kind, LineKind::serial_port);
    EXPECT_FALSE(choose_line(DropFile{}, {}).telnet) << "a serial caller's bytes stay as they are";
}

TEST(ChooseLine, ASynchronetSocketIsPlainBytesUnlessTelnetIsAsked)
{
    Handles h;
    struct Case {
        const char* software;
        TelnetChoice asked;
        bool telnet;
        bool noted;
    };
    // The name counts in upper or lower case but only at the start of the software field:
    // "SYNCHRONET 3.19" matches, "A board that quotes Synchronet" does not. An explicit telnet
    // choice overrides the name.
    const Case cases[] = {
        {"Synchronet BBS for Linux  Version 3.22a", TelnetChoice::by_line, false, true},
        {"SYNCHRONET 3.19", TelnetChoice::by_line, false, true},
        {"Synchronet BBS for Linux  Version 3.22a", TelnetChoice::on, true, false},
        {"Synchronet BBS for Linux  Version 3.22a", TelnetChoice::off, false, false},
        {"Mystic BBS 1.12", TelnetChoice::by_line, true, false},
        {"A board that quotes Synchronet", TelnetChoice::by_line, true, false},
        {"", TelnetChoice::by_line, true, false},
    };
    for (const auto& c : cases) {
        DropFile drop = door32(CommType::telnet, h.socket);
        drop.bbs_software = c.software;
        CommandOptions options;
        options.telnet = c.asked;
        const LineChoice choice = choose_line(drop, options);
        EXPECT_EQ(choice.kind, LineKind::inherited_socket) << c.software;
        EXPECT_EQ(choice.telnet, c.telnet) << c.software;
        // The note explains a default that was changed because of the name, so it must be absent
        // when the user chose or when the ordinary default applied. Comparing the two truth values
        // checks both directions.
        EXPECT_EQ(choice.note.find("Synchronet") != std::string::npos, c.noted) << c.software << ": " << choice.note;
    }
    // Its serial line and its local caller are what they say.
    DropFile serial = door32(CommType::serial, h.terminal);
    serial.bbs_software = "Synchronet BBS for Linux  Version 3.22a";
    EXPECT_EQ(choose_line(serial, {}).kind, LineKind::inherited_tty);
}

TEST(ChooseLine, WwivsCommTypeZeroWithASocketHandleIsThatSocketWithTelnet)
{
    Handles h;
    // The same open file as standard input under a second number. A check for the value 0 alone
    // would miss it when standard input is itself a socket.
    const int standard_input_copy = ::dup(STDIN_FILENO);
    struct Case {
        const char* label;
        const char* software;
        int handle;
        TelnetChoice asked;
        bool socket; // served as the socket, else a local caller
        bool telnet;
    };
    // Three things must hold for the socket to be taken: the software is WWIV in any letter case,
    // the handle is a connected socket, and it is not standard input. If one fails, comm type 0
    // keeps its meaning of a local caller.
    const Case cases[] = {
        {"WWIV's default exec mode", "WWIV 5.9.0", h.socket, TelnetChoice::by_line, true, true},
        {"in other letters", "wwiv 5.8", h.socket, TelnetChoice::by_line, true, true},
        {"--no-telnet", "WWIV 5.9.0", h.socket, TelnetChoice::off, true, false},
        {"a terminal handle", "WWIV 5.9.0", h.terminal, TelnetChoice::by_line, false, false},
        {"a listening socket", "WWIV 5.9.0", h.listening, TelnetChoice::by_line, false, false},
        {"a closed handle", "WWIV 5.9.0", h.closed, TelnetChoice::by_line, false, false},
        {"standard input by number", "WWIV 5.9.0", STDIN_FILENO, TelnetChoice::by_line, false, false},
        {"standard input by another number", "WWIV 5.9.0", standard_input_copy, TelnetChoice::by_line, false, false},
        {"another board's comm type 0", "Mystery BBS 1.0", h.socket, TelnetChoice::by_line, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DropFile drop = door32(CommType::local, c.handle);
        // door32 writes "2" for a local type, so the text is set to match the type here.
        drop.comm_type_text = "0";
        drop.local_caller = true;
        drop.bbs_software = c.software;
        CommandOptions options;
        options.telnet = c.asked;
        // This predicate and choose_line have to agree on each case, or a caller could be treated
        // as local by one and as remote by the other.
        EXPECT_EQ(local_caller_hands_socket(drop), c.socket);
        const LineChoice choice = choose_line(drop, options);
        EXPECT_EQ(choice.kind, c.socket ? LineKind::inherited_socket : LineKind::serial_port);
        // Handle, telnet and note are checked only for a socket choice.
        if (!c.socket) continue;
        EXPECT_EQ(choice.handle, c.handle);
        EXPECT_EQ(choice.telnet, c.telnet);
        EXPECT_NE(choice.note.find("DOOR32.SYS names WWIV"), std::string::npos) << choice.note;
    }
    ::close(standard_input_copy);
}

TEST(ChooseLine, CommTypeTwoWithHandleMinusOneIsTheCallerOnStandardInputAndOutput)
{
    auto without_descriptor = [](CommType comm) {
        DropFile drop = door32(comm, 0);
        // Handle -1 is represented as no handle at all, with only the text telling it from an
        // unreadable one such as "sock5".
        drop.handle.reset();
        drop.handle_text = "-1";
        return drop;
    };
    LineChoice hosted = choose_line(without_descriptor(CommType::telnet), {});
    EXPECT_EQ(hosted.kind, LineKind::standard_streams);
    EXPECT_FALSE(hosted.telnet) << "a pty's bytes, as with --stdio";
    EXPECT_NE(hosted.note.find("handle -1"), std::string::npos) << hosted.note;
    CommandOptions telnet;
    telnet.telnet = TelnetChoice::on;
    EXPECT_TRUE(choose_line(without_descriptor(CommType::telnet), telnet).telnet);
    // The temporary Handles lives until the end of the full expression, so its socket is still
    // open while choose_line looks at it. An ordinary telnet socket needs no explanation, hence
    // the empty note.
    EXPECT_TRUE(choose_line(door32(CommType::telnet, Handles().socket), {}).note.empty());
    // A serial caller without a descriptor is no caller the door can find.
    EXPECT_THROW(choose_line(without_descriptor(CommType::serial), {}), UnusableLine);
}

// Start-up on a test's line, with the choice it makes recorded.
class RecordingPlace final : public LinePlace {
public:
    // Nothing is built, so the visit goes on using the fake host's line, where the tests count
    // openings and read what was sent.
    void build(const LineChoice& choice) override { built.push_back(choice); }
    void set_charset(line::Charset charset) override { charsets.push_back(charset); }
    std::vector<LineChoice> built;
    std::vector<line::Charset> charsets;
};

// Sets up a folder with the door's data and configuration for complete visits. A test writes its
// drop file, calls run or run_visit, and then reads the outcome, the recorded choices, the fake
// line and the files left behind.
class HandedStartUp : public ::testing::Test {
protected:
    HandedStartUp()
    {
        write_file(host.folder / "PEGOLA.dat", "\"\",\"12-01-2026\",\"\"\r\n");
        write_file(host.folder / "champion.txt", "\"\",\"\",\"\"\r\n");
        // The fourth line names node1's drop file, which is the one read when no option gives
        // another. The file itself does not exist yet; tests write it once the folders below are
        // made.
        write_file(host.folder / "Pegola.cfg", "Test BBS\r\nAnn\r\nLee\r\n" +
                                                   (host.folder / "node1/door32.sys").string() +
                                                   "\r\nNONE\r\nNONE\r\n30\r\nU\r\n");
        std::filesystem::create_directories(host.folder / "node1");
        std::filesystem::create_directories(host.folder / "node2");
    }
    static std::string door32_file(const std::string& comm, const std::string& handle, const std::string& alias)
    {
        return numbered_lines({{1, comm},
                               {2, handle},
                               {3, "0"},
                               {4, "BBS"},
                               {5, "1"},
                               {6, "Real Name"},
                               {7, alias},
                               {8, "10"},
                               {9, "60"},
                               {10, "1"},
                               {11, "1"}});
    }
    // The caller's part is queued in full before the visit starts, because run_visit returns only
    // when the visit is over. The pause goes in ahead of the keys so that they come after it.
    VisitOutcome run(const CommandOptions& options)
    {
        host.pause_for(std::chrono::seconds(5)); // the RIP probe's pause passes unanswered
        for (const char* key : {"\r", "\r", "\r", "4"}) host.caller_types(key);
        return run_visit(host.door, (host.folder / "Pegola.cfg").string(), options, place);
    }
    testing::FakeHost host;
    RecordingPlace place;
};

TEST_F(HandedStartUp, AnUnusableHandleEndsAtOnceWithItsReportAndNothingElse)
{
    Handles h;
    // The read end of a pipe is open but of no usable kind, so choose_line throws and run_visit
    // has to turn that into an outcome.
    write_file(host.folder / "node1/door32.sys", door32_file("2", std::to_string(h.pipe), "WOLF"));
    VisitOutcome outcome = run({});
    EXPECT_EQ(outcome.status, exit_status::line_unusable);
    EXPECT_NE(outcome.line_report.find("Handle " + std::to_string(h.pipe) + " is a pipe"), std::string::npos)
        << outcome.line_report;
    EXPECT_TRUE(place.built.empty());
    EXPECT_EQ(host.line.opens, 0) << "never a guess at a device";
    EXPECT_TRUE(host.line.sent.empty());
    EXPECT_FALSE(std::filesystem::exists(host.folder / "PEGOLA.Err"));
    // Still the text the fixture wrote: a visit refused for its line leaves the data file
    // untouched and, as checked above, makes no error log.
    EXPECT_EQ(testing::read_file(host.folder / "PEGOLA.dat"), "\"\",\"12-01-2026\",\"\"\r\n");
}

TEST_F(HandedStartUp, ASocketHandleIsBuiltAndOpenedWithoutAPort)
{
    // Must outlive the visit, since the drop file carries only the number and the descriptor is
    // examined during start-up.
    Handles h;
    write_file(host.folder / "node1/door32.sys", door32_file("2", std::to_string(h.socket), "WOLF"));
    write_file(host.folder / "PORT3.TXT", ""); // would fail if it were read
    VisitOutcome outcome = run({});
    EXPECT_EQ(outcome.status, exit_status::visit_ended);
    ASSERT_EQ(place.built.size(), 1u);
    EXPECT_EQ(place.built[0].kind, LineKind::inherited_socket);
    EXPECT_EQ(place.built[0].handle, h.socket);
    EXPECT_TRUE(place.built[0].telnet);
    EXPECT_EQ(host.line.opens, 1);
    EXPECT_EQ(host.door.state.caller_name, "WOLF");
    EXPECT_EQ(host.door.state.link_label, "Current");
    // The probe is the first thing sent, so no screen text may go out before it.
    EXPECT_EQ(host.line.sent.substr(0, 3), "\x1b[!");
}

TEST_F(HandedStartUp, DashDReadsAnotherNodesDropFileAndStdioTakesTheCallerEvenWhenItSaysLocal)
{
    // A decoy: if the configured file were read in spite of the option, the caller would be NODE
    // ONE.
    write_file(host.folder / "node1/door32.sys", door32_file("2", "999", "NODE ONE"));
    // Comm type 0 alone would make this a local caller with no line; the stdio option has to
    // outrank it.
    write_file(host.folder / "node2/DOOR32.SYS", door32_file("0", "0", "NODE TWO"));
    CommandOptions options;
    options.drop_file = (host.folder / "node2/DOOR32.SYS").string();
    options.stdio = true;
    VisitOutcome outcome = run(options);
    EXPECT_EQ(outcome.status, exit_status::visit_ended) << outcome.line_report;
    EXPECT_EQ(host.door.state.caller_name, "NODE TWO");
    ASSERT_EQ(place.built.size(), 1u);
    EXPECT_EQ(place.built[0].kind, LineKind::standard_streams);
    EXPECT_EQ(host.door.state.link_label, "Current");
    EXPECT_NE(host.line.sent.find("\x1b[!"), std::string::npos) << "a caller on the line gets the probe";
    // The visit ran to its end and saved the caller's name, so the new name is in the file as well
    // as in the state.
    EXPECT_NE(testing::read_file(host.folder / "PEGOLA.dat").find("NODE TWO"), std::string::npos);
}

TEST_F(HandedStartUp, ADoor32LocalCallerOpensNoLine)
{
    write_file(host.folder / "node1/door32.sys", door32_file("0", "0", "SYSOP HERE"));
    // A local caller types at the sysop's console, so the key is queued there and not on the line.
    host.sysop_types("\r");
    run_visit(host.door, (host.folder / "Pegola.cfg").string(), {}, place);
    EXPECT_TRUE(place.built.empty());
    EXPECT_FALSE(host.door.state.on_line());
    EXPECT_TRUE(host.line.sent.empty());
}

TEST_F(HandedStartUp, AFailureIsReportedInOneLineWithItsCodeAndFile)
{
    CommandOptions options;
    // The folder node9 is never created, so reading the drop file fails. Unlike an unusable line,
    // this failure is also written to PEGOLA.Err.
    options.drop_file = (host.folder / "node9/door32.sys").string();
    VisitOutcome outcome = run(options);
    EXPECT_EQ(outcome.status, exit_status::failure_logged);
    // rfind with position 0 can match only at the start, so the report must begin with the code.
    EXPECT_EQ(outcome.failure_report.rfind("failure 76: ", 0), 0u) << outcome.failure_report;
    EXPECT_NE(outcome.failure_report.find("node9"), std::string::npos) << outcome.failure_report;
    EXPECT_TRUE(std::filesystem::exists(host.folder / "PEGOLA.Err"));
}

TEST_F(HandedStartUp, TheBbsSignalAndF10EndConnectsWaitAtOnce)
{
    testing::UnansweringHost bbs;
    // The wait can be tested only if the connection stays pending; a host that answered would let
    // the visit carry on.
    ASSERT_TRUE(bbs.full()) << "the host answers after all";
    write_file(host.folder / "node1/door32.sys", door32_file("0", "0", "WAITER"));
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    ASSERT_EQ(::write(wake[1], "x", 1), 1); // as the signal handler's pipe: readable once signalled
    host.door.hangup_handle = wake[0];
    struct Case {
        const char* label;
        bool signalled;
        std::string keys;
        // The length is given because the first byte is zero; built from the plain literal, the
        // string would be empty. Zero followed by 0x44 is how F10 arrives as an extended key.
        const char* reason;
    } cases[] = {
        {"SIGTERM or SIGHUP from the BBS", true, "", "given up: the BBS ended the door (a hang-up or end signal)"},
        {"F10 on the sysop's console", false, std::string("\0\x44", 2), "given up: F10 on the sysop's console"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases share the wake pipe, so this answer is what tells a signal from its absence.
        // It is set anew on each pass.
        host.door.hangup_requested = [&] { return c.signalled; };
        host.door.console.type_keys(c.keys);
        CommandOptions options;
        options.connect = bbs.address();
        VisitOutcome outcome = run_visit(host.door, (host.folder / "Pegola.cfg").string(), options, place);
        EXPECT_EQ(outcome.status, exit_status::line_unusable);
        // The whole report is compared, so it must name the address and the right one of the two
        // reasons.
        EXPECT_EQ(outcome.line_report, "cannot connect to " + bbs.address() + ": " + c.reason);
        EXPECT_TRUE(place.built.empty());
        EXPECT_TRUE(host.line.sent.empty());
    }
    ::close(wake[0]);
    ::close(wake[1]);
}

// Closing lets queued output go while the caller takes it; once F10 has sent the caller away it does not wait.
TEST(CallerLineClosing, AfterF10TheOutputACallerHoldsIsNotWaitedFor)
{
    for (const bool after_f10 : {false, true}) {
        SCOPED_TRACE(after_f10 ? "after F10" : "an ordinary end");
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        CallerLine line([] { return false; });
        LineChoice choice;
        choice.kind = LineKind::inherited_socket;
        choice.handle = pair[0];
        line.build(choice);
        std::int16_t irq = 0;
        line.line_open(line::LineSettings{}, irq);
        // One MiB is more than the socket takes at once and nobody is reading yet, so line_send
        // has to return with the rest still queued.
        const std::string screens(1 << 20, 'x');
        line.line_send(screens);
        // Without waiting output both passes would look alike and the test would prove nothing.
        ASSERT_TRUE(line.line_output_waiting()) << "more than the socket holds";
        // The caller takes everything, a moment after the door has begun to close.
        std::size_t received = 0;
        // The delay of 200 ms lets line_close start while output is still queued. Reading ends at
        // end of file or after 300 ms of silence, so the thread finishes even when the rest is
        // never sent.
        std::thread caller([&] {
            ::usleep(200'000);
            char chunk[65536];
            pollfd wait{pair[1], POLLIN, 0};
            while (::poll(&wait, 1, 300) > 0) {
                const ssize_t n = ::read(pair[1], chunk, sizeof chunk);
                if (n <= 0) break;
                received += static_cast<std::size_t>(n);
            }
        });
        // Has to come before line_close, which is the call that would otherwise wait for the
        // caller.
        if (after_f10) line.stop_waiting_for_output();
        line.line_close();
        // The count is written by the thread, so it may be read only after the join.
        caller.join();
        // Less than everything rather than nothing: the part the socket had already accepted still
        // reaches the caller. In the ordinary end all 1,048,576 bytes must arrive.
        if (after_f10) EXPECT_LT(received, screens.size()) << "closing waited for the caller";
        else EXPECT_EQ(received, screens.size());
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

} // namespace
} // namespace pegola::control
