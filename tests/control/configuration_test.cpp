/*
 * Checks the small text files a sysop writes: the main configuration, the board type, the port
 * overrides and the FOSSIL marker. The tests put bytes in the fake host's folder, call one reader
 * and compare the fields it leaves in the door's state, or the code of the run-time failure it
 * raises. Much of this concerns how a file is found when its name is written in another letter
 * case, and what becomes of short files and numbers at the edge of their range.
 */
#include <gtest/gtest.h>

#include "door/base/run_time_failure.h"
#include "door/control/configuration.h"
#include "tests/support/drop_file_text.h"
#include "tests/support/fake_host.h"

namespace pegola::control {
namespace {

using testing::failure_code_of;
using testing::write_file;

class Configuration : public ::testing::Test {
protected:
    testing::FakeHost host;
    // Refers into host, so host must stay declared before it.
    DoorState& state = host.door.state;
};

TEST_F(Configuration, EightLinesAreTakenAsWrittenAndLaterLinesIgnored)
{
    // Nothing is trimmed, split or converted: the blanks around the name, its comma, the words
    // after 30 and the small u all survive. Code that uses these fields has to do its own
    // clean-up.
    write_file(host.folder / "Pegola.cfg",
               " My BBS, Inc. \r\nAnn\r\nLee\r\n/bbs/Door.sys\r\nNONE\r\nmono.bbs\r\n30 plays\r\n u\r\nextra\r\n");
    read_configuration_file(host.door, host.folder / "Pegola.cfg");
    EXPECT_EQ(state.bbs_name, " My BBS, Inc. ");
    EXPECT_EQ(state.sysop_first_name, "Ann");
    EXPECT_EQ(state.sysop_last_name, "Lee");
    EXPECT_EQ(state.drop_file_path, "/bbs/Door.sys");
    EXPECT_EQ(state.color_bulletin_path, "NONE");
    EXPECT_EQ(state.mono_bulletin_path, "mono.bbs");
    EXPECT_EQ(state.plays_per_game, "30 plays");
    EXPECT_EQ(state.games_per_day, " u");
}

TEST_F(Configuration, HandWrittenLineEndsAreAccepted)
{
    // Bare line feeds separate the lines, and the eighth has no line end at all yet still counts.
    write_file(host.folder / "hand.cfg", "BBS\nA\nB\nC\nD\nE\n25\nU");
    read_configuration_file(host.door, host.folder / "hand.cfg");
    EXPECT_EQ(state.plays_per_game, "25");
    EXPECT_EQ(state.games_per_day, "U");
}

TEST_F(Configuration, ANameWithoutAFolderNotThereAsTypedIsFoundInAnyLetterCaseExactFirst)
{
    // Starts with a line end so that it can follow a name directly; together they make exactly
    // eight lines.
    const std::string eight = "\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n";
    write_file(host.folder / "PEGOLA.CFG", "upper" + eight);
    read_configuration_file(host.door, "Pegola.cfg");
    EXPECT_EQ(state.bbs_name, "upper");
    write_file(host.folder / "Pegola.cfg", "exact" + eight);
    read_configuration_file(host.door, "Pegola.cfg");
    EXPECT_EQ(state.bbs_name, "exact");
    // PEGOLA.CFG and Pegola.cfg both match without regard to case. They first differ at the second
    // letter, where E (0x45) sorts before e (0x65), so the result does not depend on the order the
    // folder lists them in.
    read_configuration_file(host.door, "pegola.cfg");
    EXPECT_EQ(state.bbs_name, "upper") << "neither is exact: PEGOLA.CFG comes first in byte order";

    // A path with a folder is the sysop's own and is taken as typed, and so is a name that is there.
    std::filesystem::create_directory(host.folder / "node2");
    write_file(host.folder / "node2" / "NODE2.CFG", "node" + eight);
    EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, host.folder / "node2" / "node2.cfg"); }),
              failure::file_not_found);
    EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, "node2/node2.cfg"); }), failure::file_not_found);
    // The link points at nothing, but an entry called link.cfg exists. That counts as being there,
    // so the failure stands and LINK.CFG is not tried instead.
    std::filesystem::create_symlink("gone.cfg", host.folder / "link.cfg");
    write_file(host.folder / "LINK.CFG", "other" + eight);
    EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, "link.cfg"); }), failure::file_not_found);
    EXPECT_EQ(state.bbs_name, "upper");
}

TEST_F(Configuration, MissingOrShortFilesAreRunTimeFailures)
{
    EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, host.folder / "none.cfg"); }),
              failure::file_not_found);
    write_file(host.folder / "short.cfg", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
    EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, host.folder / "short.cfg"); }),
              failure::input_past_end);
    EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, host.folder / "no-such-folder/x.cfg"); }),
              failure::path_not_found);
    // The seven-line file had a first line to offer, yet the name is still empty: a failed read
    // leaves this field as it was.
    EXPECT_EQ(state.bbs_name, "");

    write_file(host.folder / "BOARD.TXT", "");
    EXPECT_EQ(failure_code_of([&] { read_board_type_file(host.door); }), failure::input_past_end);
    // The address is present and the IRQ line is not, which is as much a failure as an empty file.
    write_file(host.folder / "PORT3.TXT", "&H3E8\r\n");
    EXPECT_EQ(failure_code_of([&] { apply_port_override_file(host.door, "PORT3.TXT"); }), failure::input_past_end);
}

TEST_F(Configuration, BoardTypeIsTheFirstLineInCapitalsFoundInAnyLetterCase)
{
    read_board_type_file(host.door);
    // With no board file in the folder the type falls back to WILDCAT. An existing file with a
    // blank first line gives an empty type instead, as the last case below shows.
    EXPECT_EQ(state.bbs_type, "WILDCAT");
    const std::pair<const char*, const char*> cases[] = {
        {"gap\r\n", "GAP"}, {"GAP \r\nPCB\r\n", "GAP "}, {"Spitfire", "SPITFIRE"}, {"\r\n", ""}};
    for (auto [content, expected] : cases) {
        write_file(host.folder / "board.txt", content);
        read_board_type_file(host.door);
        EXPECT_EQ(state.bbs_type, expected) << content;
    }
}

TEST_F(Configuration, PortOverrideFilesGiveAddressAndIrq)
{
    write_file(host.folder / "port3.txt", "&H3E8\r\n5\r\n");
    apply_port_override_file(host.door, "PORT3.TXT");
    EXPECT_EQ(state.port_text, "&H3E8");
    EXPECT_EQ(state.port_number, 0x3E8);
    EXPECT_EQ(state.port_irq, 5);
}

// A base address is 16 bits unsigned; a PCI card's UART sits at &HE000 and the like. Decimal and negative
// forms that stand for the same 16 bits select the same port; beyond 16 bits is an overflow.
TEST_F(Configuration, PortAddressesAreSixteenBitsUnsigned)
{
    // Negative numbers count down from 65536, so -8192 is 57344, or &HE000. Fractions are rounded
    // before the range is checked: 32767.5 becomes 32768 and is accepted, while 65535.5 becomes
    // 65536 and overflows. The lowest value taken is -32768.
    const struct {
        const char* first_line;
        int address; // -1: overflow
    } cases[] = {
        {"&HE000", 0xE000}, {"57344", 0xE000},  {"-8192", 0xE000},  {"&HFFFF", 0xFFFF},  {"65535", 0xFFFF},
        {"-1", 0xFFFF},     {"&H8000", 0x8000}, {"-32768", 0x8000}, {"32767.5", 0x8000}, {"0", 0},
        {"65536", -1},      {"&H10000", -1},    {"-32769", -1},     {"65535.5", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        write_file(host.folder / "PORT4.TXT", std::string(c.first_line) + "\r\n3\r\n");
        if (c.address < 0) {
            EXPECT_EQ(failure_code_of([&] { apply_port_override_file(host.door, "PORT4.TXT"); }), failure::overflow);
            // After an overflow the state holds nothing to compare, and the port from the case
            // before could still be there.
            continue;
        }
        apply_port_override_file(host.door, "PORT4.TXT");
        EXPECT_EQ(state.port_number, c.address);
        EXPECT_EQ(state.port_irq, 3);
    }
}

TEST_F(Configuration, TheFossilMarkerCountsByItsPresenceAlone)
{
    EXPECT_FALSE(fossil_marker_present(host.door));
    write_file(host.folder / "FOSSIL.TXT", "");
    EXPECT_TRUE(fossil_marker_present(host.door));
}

} // namespace
} // namespace pegola::control
