/*
 * Runs the door's start-up against a fake host: a temporary folder, a recorded line and a screen
 * that can be read back. The fixture writes the data files, configure adds the configuration and
 * drop file, and run makes a whole visit from a command tail, after which the tests look at the
 * state, the bytes sent and the files left behind. Other tests call the RIP and character set
 * probes directly, with the caller's reply prepared beforehand. The probes send a query and judge
 * the caller by what comes back.
 */
#include <gtest/gtest.h>

#include <map>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "door/control/start_up.h"
#include "door/control/visit.h"
#include "door/terminal/events.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::control {
namespace {

using testing::grid_row;
using testing::grid_text;
using testing::write_file;

// A folder the door can start in: configuration, data files and a GAP drop file on the given port line.
class StartUp : public ::testing::Test {
protected:
    StartUp()
    {
        write_file(host.folder / "PEGOLA.dat", "\"\",\"12-01-2026\",\"\"\r\n");
        write_file(host.folder / "champion.txt", "\"\",\"\",\"\"\r\n");
    }

    // The configuration's fourth line is the full path of the drop file, so the name given here
    // also decides its layout. An empty board leaves board.txt out. Call it before run, which
    // reads these files.
    void configure(const std::string& board, const std::string& drop_file_name, const std::string& drop_bytes)
    {
        write_file(host.folder / "Pegola.cfg", "Test BBS\r\nAnn\r\nLee\r\n" + (host.folder / drop_file_name).string() +
                                                   "\r\nNONE\r\nNONE\r\n30\r\nU\r\n");
        if (!board.empty()) write_file(host.folder / "board.txt", board + "\r\n");
        write_file(host.folder / drop_file_name, drop_bytes);
    }

    // Twenty lines in the GAP layout: port on 1, name on 10, minutes on 19 and graphics on 20. The
    // rest stay empty but must be written, since a value is found by its line number.
    static std::string door_sys(const std::string& port, const std::string& graphics = "GR")
    {
        std::string bytes;
        for (int n = 1; n <= 20; ++n) {
            std::string line = n == 1 ? port : n == 10 ? "JANE ROE" : n == 19 ? "60" : n == 20 ? graphics : "";
            bytes += line + "\r\n";
        }
        return bytes;
    }

    VisitOutcome run(const std::string& tail) { return run_visit(host.door, tail); }

    testing::FakeHost host;
    // Refers into host, so it has to stay declared below it: members are set up in the order they
    // are declared.
    DoorState& state = host.door.state;
};

TEST(CommandLine, IsTheTailWithoutLeadingBlanksInCapitals)
{
    EXPECT_EQ(command_tail({"a", "b c"}), "a b c");
    EXPECT_EQ(command_line_from("  local"), "LOCAL");
    // The blank at the end is kept, which is what makes "LOCAL " differ from LOCAL in the start-up
    // test below.
    EXPECT_EQ(command_line_from("LOCAL "), "LOCAL ");
    EXPECT_EQ(command_line_from("/bbs/Pegola.cfg"), "/BBS/PEGOLA.CFG");
    EXPECT_EQ(command_line_from("   "), "");
}

TEST_F(StartUp, LocalInAnyCaseTakesTheLocalDefaultsAndNeverTouchesTheLine)
{
    for (const char* tail : {"local", "  LOCAL"}) {
        // A new host for each spelling, so that state and line counts of the first visit cannot
        // make the second one pass.
        testing::FakeHost fresh;
        write_file(fresh.folder / "PEGOLA.dat", "\"\",\"12-01-2026\",\"\"\r\n");
        write_file(fresh.folder / "champion.txt", "\"\",\"\",\"\"\r\n");
        write_file(fresh.folder / "BOARD.TXT", ""); // would fail if it were read
        write_file(fresh.folder / "PORT3.TXT", ""); // likewise
        run_visit(fresh.door, tail);
        const DoorState& s = fresh.door.state;
        EXPECT_FALSE(s.on_line()) << tail;
        EXPECT_EQ(s.caller_name, "SYSOP");
        EXPECT_EQ(s.bbs_type, "LOCAL");
        EXPECT_EQ(s.bbs_name, "DOS");
        EXPECT_EQ(s.plays_per_game, "999");
        EXPECT_EQ(s.link_label, "Local");
        EXPECT_EQ(fresh.line.opens, 0);
        EXPECT_TRUE(fresh.line.sent.empty());
        EXPECT_EQ(grid_text(fresh.sysop_screen(), 25, 56, 22), "[F10]=Return to LOCAL!");
    }
}

TEST_F(StartUp, LocalFollowedByABlankIsAPathThatCannotBeOpened)
{
    // Only leading blanks are dropped, so this is not the word LOCAL and is taken as the path of a
    // configuration file. Opening it fails before the line is touched, and the failure is written
    // to PEGOLA.Err.
    run("LOCAL ");
    EXPECT_EQ(state.exit_reason, ExitReason::failure);
    EXPECT_EQ(host.line.opens, 0);
    EXPECT_NE(testing::read_file(host.folder / "PEGOLA.Err").find("PEGOLA ERROR 53 on 12-23-2026 at 14:30:00"),
              std::string::npos);
}

TEST_F(StartUp, AFailureThatCannotBeLoggedEndsTheProgramWithALocalReport)
{
    // A folder under the log's name keeps the log from being opened as a file. The missing
    // configuration is then a failure that cannot be recorded, and the visit must report it
    // through its outcome and on the local screen instead.
    std::filesystem::create_directory(host.folder / "PEGOLA.Err");
    VisitOutcome outcome = run("missing.cfg");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.unhandled_failure.find("PEGOLA.Err"), std::string::npos) << outcome.unhandled_failure;
    bool shown = false;
    // Searches the whole screen because the text matters here and not its row.
    for (int row = 1; row <= 25; ++row)
        shown |= grid_row(host.sysop_screen(), row).find("PEGOLA stopped") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(StartUp, ARemoteCallerGetsTheLineOpenedWithBothHandshakes)
{
    configure("GAP", "Door.sys", door_sys("COM2:"));
    run(host.folder.string() + "/Pegola.cfg");
    EXPECT_EQ(host.line.opens, 1);
    EXPECT_EQ(host.line.opened_port, 2);
    EXPECT_EQ(host.line.opened_handshake, 3);
    EXPECT_EQ(host.line.opened_fossil, 0);
    EXPECT_EQ(state.caller_name, "JANE ROE");
    EXPECT_EQ(state.link_label, "Current");
    // The RIP query is the first thing the caller receives, before any page of the door.
    EXPECT_EQ(host.line.sent.substr(0, 3), "\x1b[!");
    EXPECT_EQ(grid_text(host.sysop_screen(), 24, 2, 8), "JANE ROE");
    EXPECT_EQ(grid_text(host.sysop_screen(), 24, 60, 9), "{Current}");
    EXPECT_EQ(grid_text(host.sysop_screen(), 25, 56, 20), "[F10]=Return to BBS!");
}

TEST_F(StartUp, AConfigurationNameWithoutAFolderIsFoundInAnyLetterCase)
{
    configure("GAP", "Door.sys", door_sys("COM2:"));
    // The file now exists in capitals only, and the command tail names no folder, so the door has
    // to look in its own folder and ignore letter case.
    std::filesystem::rename(host.folder / "Pegola.cfg", host.folder / "PEGOLA.CFG");
    run("Pegola.cfg");
    EXPECT_EQ(state.bbs_name, "Test BBS");
    EXPECT_EQ(state.caller_name, "JANE ROE");
    EXPECT_EQ(host.line.opened_port, 2);
}

TEST_F(StartUp, ACallerMarkedLocalByTheDropFileGetsNoLineNoProbe)
{
    // COM0: is the GAP way to mark a local caller. Nothing may be sent, not even the RIP query.
    configure("GAP", "Door.sys", door_sys("COM0:"));
    run(host.folder.string() + "/Pegola.cfg");
    EXPECT_FALSE(state.on_line());
    EXPECT_EQ(host.line.opened_port, 0);
    EXPECT_TRUE(host.line.sent.empty());
    EXPECT_EQ(grid_text(host.sysop_screen(), 24, 60, 7), "{Local}");
}

TEST_F(StartUp, PortFilesApplyInOrderAndTheFossilMarkerIsSeen)
{
    configure("GAP", "Door.sys", door_sys("COM3:"));
    // The order is visible in the result. PORT3.TXT turns port 3 into port 4 with 3 on its second
    // line, and PORT4.TXT then turns that into &H2E8 with 7. Applied the other way round, the line
    // would open on port 4.
    write_file(host.folder / "PORT3.TXT", "4\r\n3\r\n");
    write_file(host.folder / "PORT4.TXT", "&H2E8\r\n7\r\n");
    write_file(host.folder / "fossil.txt", "");
    run(host.folder.string() + "/Pegola.cfg");
    EXPECT_EQ(host.line.opened_port, 0x2E8);
    EXPECT_EQ(host.line.opened_irq, 7);
    EXPECT_EQ(host.line.opened_fossil, 1);
    // With the marker file present, the state ends with this value although the line was opened
    // with 7, so the two must not be taken for the same thing.
    EXPECT_EQ(state.port_irq, 0x1954);
    EXPECT_EQ(state.port_text, "&H2E8");
}

TEST_F(StartUp, APortAddressOfEightThousandHexOrAboveOpensTheLine)
{
    configure("GAP", "Door.sys", door_sys("COM3:"));
    write_file(host.folder / "PORT3.TXT", "&HE000\r\n11\r\n");
    run(host.folder.string() + "/Pegola.cfg");
    EXPECT_NE(state.exit_reason, ExitReason::failure);
    EXPECT_FALSE(std::filesystem::exists(host.folder / "PEGOLA.Err"));
    // E000 hex is 57344, too large for a signed 16-bit number, where the same bits read as -8192.
    // The cast makes both forms compare equal, so the test fixes the address bits and not the
    // sign.
    EXPECT_EQ(static_cast<std::uint16_t>(host.line.opened_port), 0xE000);
    EXPECT_EQ(host.line.opened_irq, 11);
}

TEST_F(StartUp, RipProbeNeedsThreeReplyBytesAndReadsAtMostFifteen)
{
    struct Case {
        std::string reply;
        bool rip;
        const char* shown;
    };
    // The last reply has 20 bytes. The probe takes 15, the name and one blank, shows the name
    // without the blank and leaves 5 bytes waiting as caller input. Two bytes are too few to count
    // as an answer.
    const Case cases[] = {{"RI", false, nullptr},
                          {"RIP", true, " RIP DETECTED!"},
                          {"RIPSCRIP015400   XYZ", true, " RIPSCRIP015400 DETECTED!"}};
    for (const auto& c : cases) {
        testing::FakeHost probe;
        probe.door.state.graphics_mode = GraphicsMode::mono;
        terminal::set_mono_mode(probe.door.state);
        probe.caller_types(c.reply);
        rip_probe(probe.door);
        EXPECT_EQ(probe.door.state.rip_mode, c.rip) << c.reply;
        if (c.shown) {
            EXPECT_EQ(probe.door.state.graphics_mode, GraphicsMode::colour);
            EXPECT_NE(probe.line.sent.find(std::string("!|w0000270N02\r") + c.shown), std::string::npos) << c.reply;
            EXPECT_EQ(probe.line.waiting.size(), c.reply.size() > 15 ? c.reply.size() - 15 : 0);
        } else {
            EXPECT_EQ(probe.door.state.graphics_mode, GraphicsMode::mono);
            // The whole of what was sent is compared, so a failed probe sends its query and
            // nothing after it when the default is used.
            EXPECT_EQ(probe.line.sent, "\x1b[!");
        }
    }
}

TEST_F(StartUp, AnUnansweredProbeIsCancelledWhereAskedAndARipTerminalStillAnswers)
{
    struct Case {
        const char* reply;
        UnansweredProbe unanswered;
        bool cancelled;
    };
    // RI is under three bytes and so counts as unanswered. With cancel, byte 18 hex is sent, the
    // control character CAN, which ends an unfinished escape sequence on VT-style terminals. With
    // left, or after a real reply, it must not appear.
    const Case cases[] = {
        {"", UnansweredProbe::cancel, true},
        {"RI", UnansweredProbe::cancel, true},
        {"RIP", UnansweredProbe::cancel, false},
        {"", UnansweredProbe::left, false},
    };
    for (const auto& c : cases) {
        testing::FakeHost probe;
        probe.door.state.graphics_mode = GraphicsMode::mono;
        terminal::set_mono_mode(probe.door.state);
        probe.caller_types(c.reply);
        rip_probe(probe.door, c.unanswered);
        EXPECT_EQ(probe.line.sent.substr(0, 3), "\x1b[!") << c.reply;
        EXPECT_EQ(probe.line.sent.find('\x18') != std::string::npos, c.cancelled) << c.reply;
        EXPECT_EQ(probe.door.state.rip_mode, std::string_view(c.reply) == "RIP") << c.reply;
    }
}

TEST_F(StartUp, RipProbeOfACallerWhoHoldsOutputPausesOnceTheQueryHasGoneOut)
{
    using namespace std::chrono_literals;
    testing::FakeHost probe;
    probe.door.state.graphics_mode = GraphicsMode::mono;
    terminal::set_mono_mode(probe.door.state);
    terminal::arm_events(probe.door);
    // The caller's side is laid out before the probe starts: output held, ten seconds gone, output
    // released, then the reply. The probe's own pause must begin when the query has left, or it
    // would be over before the reply arrives.
    probe.line.held = true;
    probe.pause_for(10s); // longer than the probe's pause
    probe.caller_releases_output();
    probe.caller_types("RIPSCRIP015400");
    rip_probe(probe.door);
    EXPECT_TRUE(probe.door.state.rip_mode) << "the reply to a query that went out late still counts";
    EXPECT_NE(probe.line.sent.find("!|w0000270N02\r RIPSCRIP015400 DETECTED!"), std::string::npos);
}

TEST_F(StartUp, ACarrierAlreadyLostEndsAtOnceWithoutTouchingAnyFile)
{
    configure("GAP", "Door.sys", door_sys("COM1:"));
    // The loss is set before the visit begins, so the door has to notice it during start-up, still
    // close the line once and return status 0.
    host.line.carrier = false;
    VisitOutcome outcome = run(host.folder.string() + "/Pegola.cfg");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(grid_text(host.sysop_screen(), 1, 1, 19), "Carrier Dropped !!!");
    EXPECT_EQ(grid_text(host.sysop_screen(), 3, 1, 38), "Closing the Door and Returning to BBS!");
    EXPECT_EQ(grid_text(host.sysop_screen(), 5, 1, 31), "Using fast exit to save data...");
    EXPECT_EQ(host.line.closes, 1);
    EXPECT_FALSE(std::filesystem::exists(host.folder / "PEGOLA.Err"));
    // The same bytes the fixture's constructor wrote: the data file was not rewritten on the way
    // out.
    EXPECT_EQ(testing::read_file(host.folder / "PEGOLA.dat"), "\"\",\"12-01-2026\",\"\"\r\n");
}

TEST(CharsetQuestion, TheCursorAnswerChoosesAndIsNeverTakenForRip)
{
    struct Case {
        const char* label;
        std::string answer; // what the terminal sends back during the pause
        line::Charset charset;
        bool rip;
        std::size_t left_waiting;
    };
    // The question prints é as two UTF-8 bytes from column 1. A UTF-8 terminal shows one character
    // and reports column 2; a code page 437 terminal shows two and reports column 3. Other or
    // missing reports fall back to code page 437.
    const Case cases[] = {
        {"a UTF-8 terminal moved one column", "\x1b[1;2R", line::Charset::utf8, false, 0},
        {"a CP437 terminal moved two", "\x1b[1;3R", line::Charset::cp437, false, 0},
        {"no answer", "", line::Charset::cp437, false, 0},
        {"an answer from elsewhere", "\x1b[24;80R", line::Charset::cp437, false, 0},
        {"an answer and a RIP reply", "\x1b[1;2RRIPSCRIP015400", line::Charset::utf8, true, 0},
        {"a RIP reply without an answer", "RIPSCRIP015400", line::Charset::cp437, true, 0},
        {"an answer cut short", "\x1b[1;2", line::Charset::cp437, false, 0},
        {"a key typed just before the answer", "y\x1b[1;2R", line::Charset::utf8, false, 0},
        {"the answer sent twice", "\x1b[1;2R\x1b[1;2R", line::Charset::utf8, false, 0},
        {"an answer longer than sixteen bytes", "\x1b[0000001;0000002R", line::Charset::utf8, false, 0},
        {"a RIP reply before the answer", "RIPSCRIP015400\x1b[1;2R", line::Charset::utf8, true, 0},
        {"endless bytes after ESC", "\x1b" + std::string(40, '9'), line::Charset::cp437, true, 0},
        {"a flood is read only so far", std::string(3000, 'z'), line::Charset::cp437, true, 3000 - 1024},
    };
    // The cursor report has to be taken out before the rest is judged as a RIP reply, since its
    // six bytes would pass the three-byte test. In the flood row 1024 bytes are read and 1976 stay
    // waiting, so a noisy line cannot hold the probe forever.
    for (const auto& c : cases) {
        testing::FakeHost probe;
        probe.door.state.graphics_mode = GraphicsMode::mono;
        terminal::set_mono_mode(probe.door.state);
        if (!c.answer.empty()) probe.caller_types(c.answer);
        EXPECT_EQ(rip_probe_asking_charset(probe.door), c.charset) << c.label;
        EXPECT_EQ(probe.door.state.rip_mode, c.rip) << c.label;
        EXPECT_EQ(probe.line.waiting.size(), c.left_waiting) << c.label;
        if (c.rip && c.answer.find("RIPSCRIP") != std::string::npos) {
            EXPECT_NE(probe.line.sent.find(" RIPSCRIP015400 DETECTED!"), std::string::npos) << c.label;
        }
        // The question goes before the RIP query, and its character is covered again.
        EXPECT_EQ(probe.line.sent.rfind("\x1b[1;1H\xc3\xa9\x1b[6n\x1b[1;1H  \x1b[1;1H\x1b[!", 0), 0u) << c.label;
        testing::CallerScreen screen;
        // Plays back just the part before the RIP query, to show that the question leaves row 1
        // blank.
        screen.feed(probe.line.sent.substr(0, probe.line.sent.find("\x1b[!")));
        EXPECT_EQ(screen.row(1).find_first_not_of(' '), std::string::npos) << c.label << ": no trace";
    }
}

TEST_F(StartUp, ADoor32RipCallerIsColourAndToldOfNothingUnanswered)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string bytes;
    for (const std::string& line : std::vector<std::string>{"2", std::to_string(pair[0]), "0", "BBS", "1", "Real",
                                                            "RIPPER", "10", "60", "3", "1"})
        bytes += line + "\r\n";
    configure("GAP", "door32.sys", bytes);
    run(host.folder.string() + "/Pegola.cfg");
    EXPECT_TRUE(state.rip_mode);
    EXPECT_EQ(state.caller_name, "RIPPER");
    EXPECT_EQ(state.graphics_mode, GraphicsMode::colour);
    EXPECT_NE(host.line.sent.find("\x1b[!"), std::string::npos) << "the probe still asks";
    EXPECT_EQ(host.line.sent.find("DETECTED!"), std::string::npos);
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
} // namespace pegola::control
