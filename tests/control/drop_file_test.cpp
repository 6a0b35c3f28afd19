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

class DropFileTest : public ::testing::Test {
protected:
    DropFile read(std::string_view bbs_type, const std::string& bytes, const std::string& name = "drop.txt")
    {
        write_file(host.folder / name, bytes);
        return read_drop_file(bbs_type, host.folder / name);
    }
    testing::FakeHost host;
};

struct LayoutCase {
    const char* label;
    const char* bbs_type;
    std::map<int, std::string> lines;
    const char* name;
    int minutes;
    const char* port;
    const char* link;
    const char* graphics;
    bool local;
};

TEST_F(DropFileTest, EachTextLayoutTakesItsOwnLines)
{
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
    EXPECT_EQ(read("GAP", numbered_lines({{1, "COM1:"}, {19, "99999"}})).minutes_left, 32767);
    EXPECT_EQ(read("GAP", numbered_lines({{1, "COM1:"}, {19, "-99999"}})).minutes_left, -32768);
}

TEST_F(DropFileTest, PcbRecordFields)
{
    DropFile remote = read("PCB", pcb_record('y', "REMOT", "JOHN Q PUBLIC", 60, '3'), "PCBOARD.SYS");
    EXPECT_EQ(remote.caller_name, "JOHN Q PUBLIC");
    EXPECT_EQ(remote.minutes_left, 58);
    EXPECT_EQ(remote.graphics_mode, GraphicsMode::colour);
    EXPECT_EQ(remote.port_text, "3");
    EXPECT_EQ(remote.link_label, "Current");
    EXPECT_FALSE(remote.local_caller);

    DropFile local = read("PCB", pcb_record('N', "local", "SYSOP", 0x1234, '1'), "PCBOARD.SYS");
    EXPECT_TRUE(local.local_caller);
    EXPECT_EQ(local.port_text, "0");
    EXPECT_EQ(local.minutes_left, 0x1234 - 2);
    EXPECT_EQ(local.graphics_mode, GraphicsMode::mono);

    DropFile odd_port = read("PCB", pcb_record('N', "REMOT", "X", -5, '7'), "PCBOARD.SYS");
    EXPECT_EQ(odd_port.port_text, "");
    EXPECT_EQ(odd_port.minutes_left, -7);
}

TEST_F(DropFileTest, AShortPcbRecordIsInputPastEndOfFile)
{
    try {
        read("PCB", std::string(127, ' '));
        FAIL() << "a short record was accepted";
    } catch (const RunTimeFailure& failure) {
        EXPECT_EQ(failure.code(), failure::input_past_end);
    }
}

TEST_F(DropFileTest, ANameInAnotherLetterCaseIsFoundAndAMissingFileFails)
{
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
    for (int i = 0; i < 4096; ++i) hostile += static_cast<char>(i * 37 % 256);
    for (const char* type : {"WILDCAT", "GAP", "SPITFIRE", "QBBS", "PCB"}) EXPECT_NO_THROW(read(type, hostile)) << type;
}

} // namespace
} // namespace pegola::control
