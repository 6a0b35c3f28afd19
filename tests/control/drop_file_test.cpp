/*
 * Checks that drop files of several board layouts end up as the same DropFile values: caller,
 * minutes, port, link, graphics and node. Most tests build the bytes of a file, let the fixture
 * write them into the fake host's folder and read them back through read_drop_file. The board type
 * picks the layout, except that a file named DOOR32.SYS is read in its own layout whatever the
 * board. Minutes come out two lower than the file says and are held to 16 bits. Text layouts
 * accept missing lines, while a short PCB record or a short DOOR32.SYS fails with a run-time
 * failure.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "door/base/run_time_failure.h"
#include "door/control/drop_file.h"
#include "tests/support/drop_file_text.h"
#include "tests/support/fake_host.h"

namespace pegola::control {
namespace {

using testing::numbered_lines;
using testing::pcb_record;
using testing::write_file;

// Googletest builds this fixture anew for each test, so files written by one test are not in the
// folder of the next. Within one test the folder is shared, and a second read under the same name
// replaces the first file.
class DropFileTest : public ::testing::Test {
protected:
    // Writes first and reads second, so the real file path is part of what is tested. The default
    // name matters: it is neither DOOR32.SYS nor a DORINFO name, so the layout comes from bbs_type
    // and no node can come from the name.
    DropFile read(std::string_view bbs_type, const std::string& bytes, const std::string& name = "drop.txt")
    {
        write_file(host.folder / name, bytes);
        return read_drop_file(bbs_type, host.folder / name);
    }
    testing::FakeHost host;
};

// One row of the text layout table. The expected values are given as the door holds them after
// reading, not as the file spells them.
struct LayoutCase {
    const char* label;
    const char* bbs_type;
    // Keyed by line number counted from one, so a row names just the lines its layout takes. The
    // highest key sets the length, which is how the Spitfire row with keys 2 and 4 becomes a file
    // of four lines.
    std::map<int, std::string> lines;
    const char* name;
    int minutes;
    // A recognised COM name is reduced to its digit, as COM2 to 2. COM9 and the small-letter com1:
    // stay as written, Spitfire's port 5 gives an empty text, and a local caller gets 0 even where
    // the file says COM1.
    const char* port;
    const char* link;
    // Goes through graphics_mode_from before it is compared, so words such as WHATEVER or an empty
    // text stand for the mode they map to.
    const char* graphics;
    bool local;
};

TEST_F(DropFileTest, EachTextLayoutTakesItsOwnLines)
{
    // The rows pin exact spellings as well as line numbers. Wildcat's LOCAL counts in capitals
    // alone, Spitfire's TRUE likewise, and QuickBBS is mono for 0 after blanks but colour for 1
    // and even for x. Its name is first name, blank, last name, so an empty last name leaves "SOLO
    // " with the blank at the end.
    const LayoutCase cases[] = {
        {"wildcat remote",
         "WILDCAT",
         {{1, "  JOHN DOE  "}, {5, "60"}, {6, "COLOR"}, {28, "REMOTE"}, {29, "COM2"}},
         "JOHN DOE",
         58,
         "2",
         "Current",
         "COLOR",
         false},
        {"wildcat local",
         "WILDCAT",
         {{1, "SYSOP"}, {5, "100"}, {6, "MONO"}, {28, "LOCAL"}, {29, "COM1"}},
         "SYSOP",
         98,
         "0",
         "Local",
         "MONO",
         true},
        {"wildcat Local in mixed case is remote",
         "WILDCAT",
         {{1, "A"}, {5, "10"}, {28, "Local"}, {29, "COM9"}},
         "A",
         8,
         "COM9",
         "Current",
         "",
         false},
        {"unknown board reads as wildcat",
         "MAXIMUS",
         {{1, "B"}, {5, "60"}, {6, "WHATEVER"}, {29, "COM4"}},
         "B",
         58,
         "4",
         "Current",
         "WHATEVER",
         false},
        {"gap remote",
         "GAP",
         {{1, "COM1:"}, {10, " Jane Roe "}, {19, "60"}, {20, " gr "}},
         "Jane Roe",
         58,
         "1",
         "Current",
         "COLOR",
         false},
        {"gap rip", "GAP", {{1, "COM3:"}, {10, "X"}, {19, "30"}, {20, "RIP"}}, "X", 28, "3", "Current", "COLOR", false},
        {"gap local", "GAP", {{1, "COM0:"}, {10, "X"}, {19, "30"}, {20, "NG"}}, "X", 28, "0", "Local", "MONO", true},
        {"gap com1: in small letters stays as written",
         "GAP",
         {{1, "com1:"}, {10, "X"}, {19, "60"}},
         "X",
         58,
         "com1:",
         "Current",
         "MONO",
         false},
        {"spitfire remote",
         "SPITFIRE",
         {{2, " Al "}, {5, "2400"}, {6, "2"}, {7, "60"}, {10, "TRUE"}},
         "Al",
         58,
         "2",
         "Current",
         "COLOR",
         false},
        {"spitfire port 5 leaves no port",
         "SPITFIRE",
         {{2, "Al"}, {5, "9600"}, {6, "5"}, {7, "60"}, {10, "true"}},
         "Al",
         58,
         "",
         "Current",
         "MONO",
         false},
        {"spitfire local",
         "SPITFIRE",
         {{2, "Al"}, {5, "0"}, {6, "1"}, {7, "60"}},
         "Al",
         58,
         "0",
         "Local",
         "MONO",
         true},
        {"spitfire of four lines is local", "SPITFIRE", {{2, "Al"}, {4, "x"}}, "Al", -2, "0", "Local", "MONO", true},
        {"qbbs remote",
         "QBBS",
         {{4, "COM2"}, {7, " FIRST "}, {8, " LAST "}, {10, "1"}, {12, "60"}},
         "FIRST LAST",
         58,
         "2",
         "Current",
         "COLOR",
         false},
        {"qbbs mono with leading blanks",
         "QBBS",
         {{4, "COM1"}, {7, "A"}, {8, "B"}, {10, "   0"}, {12, "60"}},
         "A B",
         58,
         "1",
         "Current",
         "MONO",
         false},
        {"qbbs empty last name ends in a blank",
         "QBBS",
         {{4, "COM0"}, {7, "SOLO"}, {10, "x"}, {12, "60"}},
         "SOLO ",
         58,
         "0",
         "Local",
         "COLOR",
         true},
    };
    for (const auto& c : cases) {
        DropFile result = read(c.bbs_type, numbered_lines(c.lines));
        EXPECT_EQ(result.caller_name, c.name) << c.label;
        // A minutes line of 60 gives 58. A file too short to have the line counts as 0 and gives
        // -2, as in the four-line Spitfire row.
        EXPECT_EQ(result.minutes_left, c.minutes) << c.label;
        EXPECT_EQ(result.port_text, c.port) << c.label;
        EXPECT_EQ(result.link_label, c.link) << c.label;
        EXPECT_EQ(result.graphics_mode, graphics_mode_from(c.graphics)) << c.label;
        EXPECT_EQ(result.local_caller, c.local) << c.label;
    }
}

TEST_F(DropFileTest, AnEmptyTextFileGivesEmptyValues)
{
    DropFile result = read("WILDCAT", "");
    EXPECT_EQ(result.caller_name, "");
    // No minutes line is read as 0, and the two minutes still come off. The value can therefore be
    // negative, and code that uses it must not take it as unsigned.
    EXPECT_EQ(result.minutes_left, -2);
    EXPECT_EQ(result.graphics_mode, GraphicsMode::neither);
    EXPECT_EQ(result.port_text, "");
    EXPECT_FALSE(result.local_caller);
}

TEST_F(DropFileTest, LinesEndedByLoneLineFeedsAndLinesPastTheSixtiethAreHandled)
{
    std::string bytes = "LF CALLER\n\n\n\n45\nCOLOR\n";
    for (int n = 7; n <= 200; ++n) bytes += "filler\n";
    DropFile result = read("WILDCAT", bytes);
    EXPECT_EQ(result.caller_name, "LF CALLER");
    EXPECT_EQ(result.minutes_left, 43);
    EXPECT_EQ(result.graphics_mode, GraphicsMode::colour);
}

TEST_F(DropFileTest, HugeMinutesAreClampedNotFailed)
{
    // The two minutes come off before the clamp: 99999 becomes 99997 and then 32767. Clamping
    // first would give 32765. The negative case stops at the lower end of the same signed 16-bit
    // range.
    EXPECT_EQ(read("GAP", numbered_lines({{1, "COM1:"}, {19, "99999"}})).minutes_left, 32767);
    EXPECT_EQ(read("GAP", numbered_lines({{1, "COM1:"}, {19, "-99999"}})).minutes_left, -32768);
}

TEST_F(DropFileTest, PcbRecordFields)
{
    // The small y counts as yes for graphics, and the port digit is used because the caller is
    // remote.
    DropFile remote = read("PCB", pcb_record('y', "REMOT", "JOHN Q PUBLIC", 60, '3'), "PCBOARD.SYS");
    EXPECT_EQ(remote.caller_name, "JOHN Q PUBLIC");
    EXPECT_EQ(remote.minutes_left, 58);
    EXPECT_EQ(remote.graphics_mode, GraphicsMode::colour);
    EXPECT_EQ(remote.port_text, "3");
    EXPECT_EQ(remote.link_label, "Current");
    EXPECT_FALSE(remote.local_caller);

    // Local in small letters is accepted here, unlike in the Wildcat layout, and it overrides the
    // port digit 1 with 0. The two bytes of 0x1234 differ, so minutes read in the wrong byte order
    // would come out as 0x3412 and be noticed.
    DropFile local = read("PCB", pcb_record('N', "local", "SYSOP", 0x1234, '1'), "PCBOARD.SYS");
    EXPECT_TRUE(local.local_caller);
    EXPECT_EQ(local.port_text, "0");
    EXPECT_EQ(local.minutes_left, 0x1234 - 2);
    EXPECT_EQ(local.graphics_mode, GraphicsMode::mono);

    // The minutes field is signed: -5 less 2 is -7. A port digit of 7 gives an empty port, not a
    // failure.
    DropFile odd_port = read("PCB", pcb_record('N', "REMOT", "X", -5, '7'), "PCBOARD.SYS");
    EXPECT_EQ(odd_port.port_text, "");
    EXPECT_EQ(odd_port.minutes_left, -7);
}

TEST_F(DropFileTest, AShortPcbRecordIsInputPastEndOfFile)
{
    try {
        // A PCB record is read as a block of fixed size, so 127 bytes are a failure where a short
        // text file would give empty values.
        read("PCB", std::string(127, ' '));
        // FAIL leaves the test at once, so a read that does not throw cannot pass unnoticed. An
        // exception of another type is not caught here and also fails the test.
        FAIL() << "a short record was accepted";
    } catch (const RunTimeFailure& failure) {
        EXPECT_EQ(failure.code(), failure::input_past_end);
    }
}

TEST_F(DropFileTest, ANameInAnotherLetterCaseIsFoundAndAMissingFileFails)
{
    // On a file system that tells letter cases apart, DOOR.SYS does not exist under that spelling,
    // so the reader has to search the folder for it.
    write_file(host.folder / "door.sys", numbered_lines({{1, "COM2:"}, {10, "FOUND"}}));
    EXPECT_EQ(read_drop_file("GAP", host.folder / "DOOR.SYS").caller_name, "FOUND");
    try {
        read_drop_file("GAP", host.folder / "nothing.sys");
        FAIL() << "a missing drop file was accepted";
    } catch (const RunTimeFailure& failure) {
        EXPECT_EQ(failure.code(), failure::file_not_found);
    }
}

TEST_F(DropFileTest, AnyBytesInAnyLineAreAccepted)
{
    std::string hostile;
    // 37 is odd, so i * 37 % 256 takes each of the 256 byte values once in 256 steps. The 4096
    // bytes are 16 such rounds, which puts 16 line feeds in the text, more than the eleven lines
    // DOOR32.SYS needs, and is far longer than a PCB record.
    for (int i = 0; i < 4096; ++i) hostile += static_cast<char>(i * 37 % 256);
    for (const char* type : {"WILDCAT", "GAP", "SPITFIRE", "QBBS", "PCB"}) EXPECT_NO_THROW(read(type, hostile)) << type;
    EXPECT_NO_THROW(read("GAP", hostile, "DOOR32.SYS")) << "a line end comes often enough for eleven lines";
}

// DOOR32.SYS: 1 comm type, 2 handle, 3 baud, 4 BBS software, 5 user number, 6 real name, 7 handle (alias),
// 8 security, 9 minutes left, 10 emulation, 11 node.
std::string door32(const std::string& comm, const std::string& handle, const std::string& real_name,
                   const std::string& alias, const std::string& minutes, const std::string& emulation)
{
    // Other tests lean on the fixed values. The WWIV test searches for the software name to
    // replace it, the node test expects 3, and the short-file test cuts at the last "3" and its
    // line end.
    return numbered_lines({{1, comm},
                           {2, handle},
                           {3, "38400"},
                           {4, "Mystery BBS 1.0"},
                           {5, "12"},
                           {6, real_name},
                           {7, alias},
                           {8, "100"},
                           {9, minutes},
                           {10, emulation},
                           {11, "3"}});
}

struct Door32Case {
    const char* label;
    std::string bytes;
    const char* name;
    int minutes;
    GraphicsMode graphics;
    // Kept apart from the graphics mode because emulation 3 sets both: colour and RIP. Emulations
    // 1, 2 and 4 give colour without RIP, while 0, 9 and an empty line give mono.
    bool rip;
    CommType comm;
    std::optional<int> handle;
    bool local;
};

TEST_F(DropFileTest, Door32TakesItsElevenLines)
{
    using enum GraphicsMode;
    const Door32Case cases[] = {
        {"telnet", door32("2", "7", "Jane Roe", " Wolf ", "60", "1"), "Wolf", 58, colour, false, CommType::telnet, 7,
         false},
        {"serial", door32("1", "4", "Jane Roe", "Wolf", "30", "1"), "Wolf", 28, colour, false, CommType::serial, 4,
         false},
        {"local", door32("0", "0", "Jane Roe", "Wolf", "30", "1"), "Wolf", 28, colour, false, CommType::local, 0, true},
        {"no handle: the real name", door32("2", "5", " Jane Roe ", "  ", "60", "1"), "Jane Roe", 58, colour, false,
         CommType::telnet, 5, false},
        {"ascii", door32("2", "5", "A", "B", "60", "0"), "B", 58, mono, false, CommType::telnet, 5, false},
        {"avatar", door32("2", "5", "A", "B", "60", "2"), "B", 58, colour, false, CommType::telnet, 5, false},
        {"rip", door32("2", "5", "A", "B", "60", "3"), "B", 58, colour, true, CommType::telnet, 5, false},
        {"maxgfx", door32("2", "5", "A", "B", "60", "4"), "B", 58, colour, false, CommType::telnet, 5, false},
        {"emulation no board writes", door32("2", "5", "A", "B", "60", "9"), "B", 58, mono, false, CommType::telnet, 5,
         false},
        {"empty emulation", door32("2", "5", "A", "B", "60", ""), "B", 58, mono, false, CommType::telnet, 5, false},
        {"minutes clamped", door32("2", "5", "A", "B", "99999", "1"), "B", 32767, colour, false, CommType::telnet, 5,
         false},
        {"no minutes", door32("2", "5", "A", "B", "", "1"), "B", -2, colour, false, CommType::telnet, 5, false},
        {"blanks around the comm type and handle", door32(" 2 ", " 12 ", "A", "B", "60", "1"), "B", 58, colour, false,
         CommType::telnet, 12, false},
        {"tabs around every value", door32("2\t", "\t12", " \tA", "B\t ", "\t60\t", "1\t"), "B", 58, colour, false,
         CommType::telnet, 12, false},
        {"a byte-order mark before the comm type", "\xef\xbb\xbf" + door32("2", "7", "A", "B", "60", "1"), "B", 58,
         colour, false, CommType::telnet, 7, false},
        {"comm type 3 is unknown", door32("3", "5", "A", "B", "60", "1"), "B", 58, colour, false, CommType::unknown, 5,
         false},
        {"comm type as a word is unknown", door32("telnet", "5", "A", "B", "60", "1"), "B", 58, colour, false,
         CommType::unknown, 5, false},
        {"a handle that is no number", door32("2", "sock", "A", "B", "60", "1"), "B", 58, colour, false,
         CommType::telnet, std::nullopt, false},
        {"a negative handle", door32("2", "-1", "A", "B", "60", "1"), "B", 58, colour, false, CommType::telnet,
         std::nullopt, false},
        {"a handle beyond an int", door32("2", "4294967296", "A", "B", "60", "1"), "B", 58, colour, false,
         CommType::telnet, std::nullopt, false},
        {"an empty handle", door32("1", "", "A", "B", "60", "1"), "B", 58, colour, false, CommType::serial,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        DropFile result = read("GAP", c.bytes, "door32.sys");
        EXPECT_TRUE(result.door32) << c.label;
        EXPECT_EQ(result.caller_name, c.name) << c.label;
        EXPECT_EQ(result.minutes_left, c.minutes) << c.label;
        EXPECT_EQ(result.graphics_mode, c.graphics) << c.label;
        EXPECT_EQ(result.rip, c.rip) << c.label;
        EXPECT_EQ(result.comm_type, c.comm) << c.label;
        EXPECT_EQ(result.handle, c.handle) << c.label;
        EXPECT_EQ(result.local_caller, c.local) << c.label;
        EXPECT_EQ(result.link_label, c.local ? "Local" : "Current") << c.label;
        // A remote caller gets no port text, since the connection is described by comm type and
        // handle. Just the local rows show 0, as in the other layouts.
        EXPECT_EQ(result.port_text, c.local ? "0" : "") << c.label;
    }
}

TEST_F(DropFileTest, Door32IsChosenByItsNameInAnyLetterCaseWhateverTheBoardType)
{
    const std::string bytes = door32("2", "9", "", "NAMED", "60", "1");
    for (const char* type : {"WILDCAT", "GAP", "PCB", "QBBS", "SPITFIRE", "LOCAL"}) {
        for (const char* name : {"door32.sys", "DOOR32.SYS", "Door32.Sys"}) {
            // Each spelling gets its own folder. In a shared one the three names could lie side by
            // side, and a lookup that ignores letter case might open the file of an earlier round.
            testing::FakeHost own;
            write_file(own.folder / name, bytes);
            DropFile result = read_drop_file(type, own.folder / name);
            EXPECT_TRUE(result.door32) << type << " " << name;
            EXPECT_EQ(result.caller_name, "NAMED") << type << " " << name;
            EXPECT_EQ(result.handle, 9) << type << " " << name;
        }
    }
    // Named in another case than the file on disk: found, and still read as DOOR32.SYS.
    write_file(host.folder / "door32.sys", bytes);
    EXPECT_EQ(read_drop_file("GAP", host.folder / "DOOR32.SYS").caller_name, "NAMED");
    // Only that name: a copy beside it reads with the board's layout.
    EXPECT_FALSE(read("GAP", bytes, "door32.sys.old").door32);
    // The whole file name has to match, so an extra letter in front is enough to fall back to the
    // board's layout.
    EXPECT_FALSE(read("GAP", bytes, "xdoor32.sys").door32);
    EXPECT_TRUE(is_door32_name("/bbs/node3/DOOR32.sys"));
    // Only the last part of the path decides; a folder called door32.sys does not make Door.sys a
    // DOOR32 file.
    EXPECT_FALSE(is_door32_name("/bbs/door32.sys/Door.sys"));
}

TEST_F(DropFileTest, ANameInUtf8IsTakenInCodePage437WhateverTheLayout)
{
    const std::string jose = "Jos\xC3\xA9";
    EXPECT_EQ(read("GAP", door32("2", "7", "Real", jose, "60", "1"), "door32.sys").caller_name, "Jos\x82");
    EXPECT_EQ(read("GAP", door32("2", "7", jose + " Roe", "", "60", "1"), "door32.sys").caller_name, "Jos\x82 Roe")
        << "the real name, when the handle is empty";
    EXPECT_EQ(read("WILDCAT", numbered_lines({{1, jose}, {5, "30"}, {28, "LOCAL"}})).caller_name, "Jos\x82");
    // First and last name come from separate lines, and both are converted before or after joining
    // with the same result: C3 96 becomes 99 and C3 BC becomes 81.
    EXPECT_EQ(read("QBBS", numbered_lines({{7, jose}, {8, "\xC3\x96zt\xC3\xBCrk"}, {12, "30"}})).caller_name,
              "Jos\x82 \x99zt\x81rk");
    // The byte 82 alone is not valid UTF-8, which is how a name already in code page 437 is told
    // apart and left unchanged.
    EXPECT_EQ(read("GAP", door32("2", "7", "Real", "Jos\x82", "60", "1"), "door32.sys").caller_name, "Jos\x82")
        << "a name in code page 437 stays as it is";
}

TEST_F(DropFileTest, AShortOrMissingDoor32FailsAsTheOtherLayoutsDo)
{
    std::string ten_lines = door32("2", "7", "A", "B", "60", "1");
    ten_lines.resize(ten_lines.rfind("3\r\n"));
    for (const std::string& bytes : {std::string(), std::string("2\r\n7\r\n"), ten_lines}) {
        EXPECT_EQ(testing::failure_code_of([&] { read("GAP", bytes, "DOOR32.SYS"); }), failure::input_past_end)
            << bytes;
    }
    // Eleven lines, the last without its line end, are enough.
    std::string unended = door32("2", "7", "A", "B", "60", "1");
    unended.resize(unended.size() - 2);
    EXPECT_EQ(read("GAP", unended, "DOOR32.SYS").caller_name, "B");
    // The fixture's own folder already holds DOOR32.SYS from the reads above, and it would be
    // found in any letter case. A missing file needs a fresh folder.
    testing::FakeHost empty;
    EXPECT_EQ(testing::failure_code_of([&] { read_drop_file("GAP", empty.folder / "door32.sys"); }),
              failure::file_not_found);
}

TEST_F(DropFileTest, WwivsTimeLeftIsInSecondsAndOnlyWwivs)
{
    // As WWIV 5.9 writes it, LF line ends and all.
    const std::string wwiv = "0\n6\n38400\nWWIV 5.9.0\n2\nJane Roe\nJANE ROE\n10\n480\n1\n1\n";
    DropFile read_back = read("GAP", wwiv, "door32.sys");
    EXPECT_EQ(read_back.caller_name, "JANE ROE");
    EXPECT_EQ(read_back.minutes_left, 6) << "480 seconds are 8 minutes, less the 2 of every drop file";
    EXPECT_EQ(read_back.comm_type, CommType::local);
    EXPECT_EQ(read_back.handle, 6);
    // Seconds are divided by 60 without rounding, then 2 comes off, then the clamp applies. 539
    // gives 8 and then 6, 60 gives 1 and then -1, and 9999999 gives 166666 and then 32767. For the
    // other boards 480 is already minutes and gives 478.
    const struct {
        const char* software;
        const char* time_left;
        int minutes;
    } cases[] = {
        {"WWIV 5.9.0", "539", 6}, // part of a minute is not granted
        {"WWIV 5.9.0", "60", -1},        {"WWIV 5.9.0", "9999999", 32767},
        {"Mystery BBS 1.0", "480", 478}, {"Synchronet BBS for Linux  Version 3.22a", "480", 478},
    };
    for (const auto& c : cases) {
        std::string bytes = door32("0", "6", "A", "B", c.time_left, "1");
        bytes.replace(bytes.find("Mystery BBS 1.0"), 15, c.software);
        EXPECT_EQ(read("GAP", bytes, "door32.sys").minutes_left, c.minutes) << c.software << " " << c.time_left;
    }
}

TEST_F(DropFileTest, EachLayoutGivesTheNodeWhereItCarriesOne)
{
    // The node is kept as text and stays empty where nothing supplies it. For QuickBBS it comes
    // from the digit in the file name, not from the contents, so the same bytes under drop.txt
    // give none.
    const struct {
        const char* label;
        const char* bbs_type;
        std::string bytes;
        const char* file;
        const char* node;
    } cases[] = {
        {"DOOR32.SYS line 11", "GAP", door32("2", "7", "A", "B", "60", "1"), "door32.sys", "3"},
        {"blanks around it", "GAP", numbered_lines({{1, "2"}, {2, "7"}, {7, "B"}, {11, " 12 "}}), "DOOR32.SYS", "12"},
        {"Door.sys line 4", "GAP", numbered_lines({{1, "COM1:"}, {4, "2"}, {10, "B"}}), "Door.sys", "2"},
        {"DORINFOn.DEF's digit", "QBBS", numbered_lines({{5, "COM1"}, {8, "A"}, {9, "B"}}), "DORINFO3.DEF", "3"},
        {"in any letter case", "QBBS", numbered_lines({{5, "COM1"}, {8, "A"}, {9, "B"}}), "dorinfo4.def", "4"},
        {"QuickBBS under another name", "QBBS", numbered_lines({{5, "COM1"}, {8, "A"}, {9, "B"}}), "drop.txt", ""},
        {"Callinfo.bbs carries none", "WILDCAT", numbered_lines({{2, "B"}, {30, "COM1"}}), "Callinfo.bbs", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(read(c.bbs_type, c.bytes, c.file).node, c.node);
    }
}

} // namespace
} // namespace pegola::control
