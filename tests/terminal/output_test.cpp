/*
 * Checks that one write reaches two places: the caller's line as bytes with ANSI sequences, and
 * the sysop's screen as coloured cells. The tests compare the exact bytes sent, then read both
 * screens back cell by cell. The caller's mode, LOCAL mode and the carrier decide what goes to the
 * line, and a lost carrier ends the write with VisitEnded.
 */
#include <gtest/gtest.h>

#include "door/base/visit_end.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::testing {
namespace {

using terminal::Attribute;

class Output : public ::testing::Test {
protected:
    Output() { terminal::set_colour_mode(host.door.state); }
    FakeHost host;
    DoorState& state = host.door.state;
};

TEST_F(Output, PositionedColourTextLandsInItsCellInItsColourOnBothSides)
{
    terminal::write_at(host.door, 5, 12, Colour::red, "PEG");
    // The order is colour, cursor position, text.
    EXPECT_EQ(host.line.sent, "\x1b[1;31;40m\x1b[5;12HPEG");
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.text(5, 12, 3), "PEG");
    // ANSI and the PC number colours differently: bold red is 1;31 on the line, but 4 for red plus
    // 8 for bright, 12, in the attribute.
    EXPECT_EQ(caller.colour(5, 12), Attribute::of(12, 0));
    EXPECT_EQ(grid_text(host.sysop_screen(), 5, 12, 3), "PEG");
    EXPECT_EQ(host.sysop_screen().at(5, 12).attribute, Attribute::of(12, 0));
    // The text and colour are used up by the write, while the row and column below stay set for
    // the next one.
    EXPECT_TRUE(state.out_text.empty());
    EXPECT_TRUE(state.pending_colour.empty());
    EXPECT_EQ(state.out_row, 5);
    EXPECT_EQ(state.out_col, 12);
}

TEST_F(Output, UnpositionedTextIgnoresTheColumn)
{
    // Row 0 switches positioning off, so column 40 must leave no trace in the bytes.
    state.out_row = 0;
    state.out_col = 40;
    terminal::write_in(host.door, Colour::white_on_blue, "AB");
    EXPECT_EQ(host.line.sent, "\x1b[1;37;44mAB");
    EXPECT_EQ(host.caller_screen().colour(1, 2), Attribute::of(15, 1));
}

TEST_F(Output, EmptyPrintLineIsCrLfAndALocalLineBreak)
{
    terminal::end_line(host.door);
    EXPECT_EQ(host.line.sent, "\r\n");
    EXPECT_EQ(host.console.cursor_row(), 2);
    EXPECT_EQ(host.console.cursor_col(), 1);
}

TEST_F(Output, ColourRoutineWithEmptyTextOnlySetsColourAndMovesTheCursor)
{
    terminal::write_at(host.door, 22, 2, Colour::white_on_blue, "");
    EXPECT_EQ(host.line.sent, "\x1b[1;37;44m\x1b[22;2H");
    CallerScreen caller = host.caller_screen();
    EXPECT_EQ(caller.cursor_row(), 22);
    EXPECT_EQ(caller.cursor_col(), 2);
}

TEST_F(Output, MonoModeSendsBareTextOnlyWhileTheSysopStillSeesColour)
{
    terminal::set_mono_mode(state);
    terminal::write_at(host.door, 5, 12, Colour::yellow, "HELLO");
    // Adds no bytes for a mono caller: the line holds only HELLO and the line break.
    terminal::clear_screen(host.door);
    terminal::end_line(host.door);
    EXPECT_EQ(host.line.sent, "HELLO\r\n");
    EXPECT_EQ(host.line.sent.find('\x1b'), std::string::npos);
    EXPECT_EQ(host.sysop_screen().at(5, 12).attribute, Attribute::of(14, 0));
}

TEST_F(Output, LocalModeSendsNothingAndNeverChecksTheCarrier)
{
    state.started_as = StartedAs::local;
    // Had the carrier been checked, one of the writes below would throw.
    host.line.carrier = false;
    terminal::write_at(host.door, 3, 3, Colour::cyan, "LOCAL");
    terminal::write_line(host.door, "x");
    terminal::start_new_screen(host.door);
    EXPECT_TRUE(host.line.sent.empty());
    EXPECT_EQ(host.door.state.exit_reason, ExitReason::failure);
}

TEST_F(Output, PrintAtChecksTheCarrierBeforeSendingAndPrintLineAfter)
{
    host.line.carrier = false;
    EXPECT_THROW(terminal::write_at(host.door, 1, 1, Colour::red, "lost"), VisitEnded);
    EXPECT_TRUE(host.line.sent.empty());
    EXPECT_EQ(state.exit_reason, ExitReason::carrier_lost);
    EXPECT_FALSE(state.on_line());

    // The first host is already off line after its ending, so the second half needs a new one.
    FakeHost other;
    other.line.drop_after_bytes = 1; // the first byte sent loses the carrier
    EXPECT_THROW(terminal::write_line(other.door, "bye"), VisitEnded);
    // Only the b of "bye" got out before the carrier went. The throw therefore comes from a check
    // after sending, whereas write_at above sent nothing.
    EXPECT_EQ(other.line.sent, "b");
    EXPECT_EQ(grid_text(other.sysop_screen(), 2, 1, 19), "Carrier Dropped !!!");
    EXPECT_EQ(other.sysop_screen().at(2, 1).attribute, Attribute::of(12, 0));
}

} // namespace
} // namespace pegola::testing
