/*
 * Feeds the drop file and configuration readers input far outside the ordinary: megabyte lines,
 * ten megabytes of trailing text, a device without an end, and files made of one repeated byte.
 * Each test writes its bytes into the fake host's folder, calls the real reader on them, and
 * compares the parsed values or the failure code. The text layouts share one table of fields and
 * one set of expectations, so the same caller must come out of each of them however the bytes
 * around the fields are swollen.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "door/base/run_time_failure.h"
#include "door/control/configuration.h"
#include "door/control/drop_file.h"
#include "tests/support/drop_file_text.h"
#include "tests/support/fake_host.h"

namespace pegola::control {
namespace {

using testing::failure_code_of;
using testing::numbered_lines;
using testing::pcb_record;
using testing::write_file;

constexpr std::size_t megabyte = 1 << 20;

// The fields each text layout takes, with the caller's name given, on a remote line to COM2 with 60 minutes.
std::map<int, std::string> remote_caller(std::string_view layout, const std::string& name)
{
    // The keys are line numbers counted from 1. WILDCAT has no test of its own here: a layout name
    // that matches none of the three falls through to its fields in the last return.
    if (layout == "GAP") return {{1, "COM2:"}, {10, name}, {19, "60"}, {20, "GR"}};
    if (layout == "SPITFIRE") return {{2, name}, {5, "38400"}, {6, "2"}, {7, "60"}, {10, "TRUE"}};
    if (layout == "QBBS") return {{4, "COM2"}, {7, name}, {8, name}, {10, "1"}, {12, "60"}};
    return {{1, name}, {5, "60"}, {6, "COLOR"}, {28, "REMOTE"}, {29, "COM2"}};
}

class ExtremeDropFile : public ::testing::Test {
protected:
    // Every call overwrites the same drop.sys, so one test can go through several layouts without
    // leftovers from the one before.
    DropFile read(std::string_view layout, const std::string& bytes)
    {
        write_file(host.folder / "drop.sys", bytes);
        return read_drop_file(layout, host.folder / "drop.sys");
    }
    // 60 minutes in the file come out as 58, because the reader holds two back. "COM2:", "COM2"
    // and a bare "2" must all be reduced to "2". QBBS keeps the name on two lines, both filled
    // with the same text here, so it comes back doubled with a blank between.
    void expect_remote_caller(const DropFile& drop, const std::string& name, std::string_view layout)
    {
        EXPECT_EQ(drop.caller_name, layout == "QBBS" ? name + " " + name : name) << layout;
        EXPECT_EQ(drop.minutes_left, 58) << layout;
        EXPECT_EQ(drop.port_text, "2") << layout;
        EXPECT_EQ(drop.graphics_mode, GraphicsMode::colour) << layout;
        EXPECT_FALSE(drop.local_caller) << layout;
    }
    testing::FakeHost host;
};

TEST_F(ExtremeDropFile, TenMegabytesAfterTheFieldsChangeNothing)
{
    // Each line is 998 + 2 = 1000 bytes, and the loop stops at the first multiple of 1000 not
    // below 10,485,760, which is 10,486,000 bytes.
    std::string filler;
    while (filler.size() < 10 * megabyte) filler += std::string(998, 'x') + "\r\n";
    for (const char* layout : {"WILDCAT", "GAP", "SPITFIRE", "QBBS"}) {
        const std::string fields = numbered_lines(remote_caller(layout, "JANE ROE"));
        expect_remote_caller(read(layout, fields + filler), "JANE ROE", layout);
        // The same bytes as one endless last line.
        expect_remote_caller(read(layout, fields + std::string(10 * megabyte, 'y')), "JANE ROE", layout);
    }
    // PCB is a fixed record, not numbered lines, so it is built separately and the filler starts
    // straight after the record.
    DropFile pcb = read("PCB", pcb_record('Y', "38400", "JOHN Q PUBLIC", 60, '2') + filler);
    EXPECT_EQ(pcb.caller_name, "JOHN Q PUBLIC");
    EXPECT_EQ(pcb.minutes_left, 58);
    EXPECT_EQ(pcb.port_text, "2");
}

// A device never ends (and a FIFO waits for a writer): only a regular file is read, whatever the layout.
TEST_F(ExtremeDropFile, AnEndlessDeviceIsRefusedNotRead)
{
    // A reader that tried to take in the device would never return, so a regression here shows as
    // a hang and not as a failed comparison.
    for (const char* layout : {"WILDCAT", "GAP", "SPITFIRE", "QBBS", "PCB"})
        EXPECT_EQ(failure_code_of([&] { read_drop_file(layout, "/dev/zero"); }), failure::path_file_access_error)
            << layout;
}

TEST_F(ExtremeDropFile, ALineOfAMegabyteIsTakenWholeAndTheLinesAfterItStillCount)
{
    // Not one byte value repeated: a line cut and resumed at a read boundary would show.
    std::string name;
    // The 26-letter cycle does not divide a power of two: offset 4096 holds 'O' (4096 % 26 = 14),
    // so dropping or repeating a 4096-byte block would shift the letters and break the comparison.
    for (std::size_t i = 0; name.size() < megabyte; ++i) name += static_cast<char>('A' + i % 26);
    for (const char* layout : {"WILDCAT", "GAP", "SPITFIRE", "QBBS"}) {
        auto lines = remote_caller(layout, name);
        // A megabyte line before the fields as well, where the layout has an unused line there.
        lines.emplace(3, std::string(megabyte, 'z'));
        expect_remote_caller(read(layout, numbered_lines(lines)), name, layout);
    }
}

TEST_F(ExtremeDropFile, BytesZeroAndFFInEveryLineAreTakenAsTheyAre)
{
    for (char byte : {'\x00', '\xff'}) {
        // Going through unsigned char makes the trace print 255 for FF, where a signed char would
        // give -1.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        // The count constructor keeps zero bytes; building the field from a C string would stop at
        // the first one and leave it empty.
        const std::string field(80, byte);
        std::string every_line;
        // Sixty lines reach past the highest line a layout needs, 29 for WILDCAT, so no read runs
        // out of file.
        for (int n = 1; n <= 60; ++n) every_line += field + "\r\n";

        DropFile wildcat = read("WILDCAT", every_line);
        EXPECT_EQ(wildcat.caller_name, field);
        // Text without digits counts as 0 minutes, and the two held back make it -2.
        EXPECT_EQ(wildcat.minutes_left, -2);
        // Unrecognised graphics text ends differently by layout: neither for WILDCAT, mono for
        // GAP, colour for QBBS.
        EXPECT_EQ(wildcat.graphics_mode, GraphicsMode::neither);
        EXPECT_EQ(wildcat.port_text, field);
        EXPECT_FALSE(wildcat.local_caller);

        DropFile gap = read("GAP", every_line);
        EXPECT_EQ(gap.caller_name, field);
        EXPECT_EQ(gap.graphics_mode, GraphicsMode::mono);
        EXPECT_EQ(gap.port_text, field);

        DropFile spitfire = read("SPITFIRE", every_line);
        EXPECT_EQ(spitfire.caller_name, field);
        EXPECT_TRUE(spitfire.local_caller) << "no speed reads as 0, a local caller";

        DropFile qbbs = read("QBBS", every_line);
        EXPECT_EQ(qbbs.caller_name, field + " " + field);
        EXPECT_EQ(qbbs.graphics_mode, GraphicsMode::colour);

        // A whole file of the byte: one line, no line end at all.
        EXPECT_EQ(read("WILDCAT", std::string(4096, byte)).caller_name, std::string(4096, byte));

        DropFile pcb = read("PCB", std::string(128, byte));
        // The name field is 25 bytes wide and comes back at full width, with zero bytes neither
        // ending nor trimming it.
        EXPECT_EQ(pcb.caller_name, std::string(25, byte));
        // Minutes are a signed 16-bit word: FF FF is -1.
        EXPECT_EQ(pcb.minutes_left, byte == '\x00' ? -2 : -3);
        EXPECT_EQ(pcb.graphics_mode, GraphicsMode::mono);
        // Neither byte is a port digit, so the port text is empty, unlike the text layouts, which
        // hand back the whole line.
        EXPECT_EQ(pcb.port_text, "");
        EXPECT_EQ(pcb.link_label, "Current");
    }
}

class ExtremeConfiguration : public ::testing::Test {
protected:
    testing::FakeHost host;
    // Must stay below host: members are initialised in order of declaration, and this reference is
    // bound to a part of host.
    DoorState& state = host.door.state;
};

TEST_F(ExtremeConfiguration, ALineOfAMegabyteIsTakenWhole)
{
    const std::string long_name(megabyte, 'B');
    write_file(host.folder / "Pegola.cfg", long_name + "\r\nAnn\r\nLee\r\ndoor.sys\r\nNONE\r\nNONE\r\n30\r\nO\r\n");
    read_configuration_file(host.door, "Pegola.cfg");
    EXPECT_EQ(state.bbs_name, long_name);
    // The eighth line still lands in its own field, which it would not if the long first line had
    // been split in two.
    EXPECT_EQ(state.games_per_day, "O");

    // The board type is put in capitals, so a megabyte of 'g' must come back as 'G' to its last
    // byte.
    write_file(host.folder / "BOARD.TXT", std::string(megabyte, 'g') + "\r\n");
    read_board_type_file(host.door);
    EXPECT_EQ(state.bbs_type, std::string(megabyte, 'G'));

    // Leading blanks are skipped before the number is read, even a megabyte of them, and &H marks
    // hexadecimal.
    write_file(host.folder / "PORT3.TXT",
               std::string(megabyte, ' ') + "&H3E8\r\n" + std::string(megabyte, ' ') + "5\r\n");
    apply_port_override_file(host.door, "PORT3.TXT");
    EXPECT_EQ(state.port_number, 0x3E8);
    EXPECT_EQ(state.port_irq, 5);
}

TEST_F(ExtremeConfiguration, AnEndlessDeviceIsRefusedNotRead)
{
    EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, "/dev/zero"); }),
              failure::path_file_access_error);
}

TEST_F(ExtremeConfiguration, BytesZeroAndFFAreTakenAsTheyAre)
{
    for (char byte : {'\x00', '\xff'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        const std::string field(80, byte);
        std::string eight_lines;
        // Eight lines are just what the configuration needs.
        for (int n = 1; n <= 8; ++n) eight_lines += field + "\r\n";
        write_file(host.folder / "Pegola.cfg", eight_lines);
        read_configuration_file(host.door, "Pegola.cfg");
        EXPECT_EQ(state.bbs_name, field);
        EXPECT_EQ(state.games_per_day, field);

        write_file(host.folder / "BOARD.TXT", eight_lines);
        read_board_type_file(host.door);
        EXPECT_EQ(state.bbs_type, field);

        write_file(host.folder / "PORT4.TXT", eight_lines);
        apply_port_override_file(host.door, "PORT4.TXT");
        EXPECT_EQ(state.port_text, field);
        // The text is kept as it stands while its numeric value falls back to 0, so port_text and
        // port_number can disagree.
        EXPECT_EQ(state.port_number, 0);
        EXPECT_EQ(state.port_irq, 0);

        // Without a line end the whole file is one line, too few for the configuration.
        write_file(host.folder / "Pegola.cfg", std::string(4096, byte));
        EXPECT_EQ(failure_code_of([&] { read_configuration_file(host.door, "Pegola.cfg"); }), failure::input_past_end);
    }
}

} // namespace
} // namespace pegola::control
