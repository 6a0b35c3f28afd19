// CharsetLine over a fake line: what the caller's terminal shows of the bytes, and what the door reads.
#include "door/line/charset_line.h"
#include "door/line/clear_home_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/caller_screen.h"
#include "tests/support/fake_host.h"

namespace pegola::line {
namespace {

using pegola::testing::CallerScreen;
using pegola::testing::FakeLine;
using namespace std::string_literals;

// The sends are kept apart because a sequence may begin in one and go on in the next, and the line
// has to carry its place across.
struct SendCase {
    const char* what;
    std::vector<std::string> sends; // one line_send each
    std::string utf8_out;           // what goes to the caller with utf8
};

TEST(CharsetLine, Utf8SendsEachTextByteAsItsCharacterAndLeavesSequencesAlone)
{
    // Some strings are cut in two in the source because a hex escape takes in all hex digits that
    // follow: written in one piece, ESC and 7 would be read as the single number 1b7. An upper
    // byte inside an unfinished sequence is still turned into its character, as the last case
    // shows.
    const SendCase cases[] = {
        {"double frame", {"\xC9\xCD\xBB\r\n\xBA \xBA\r\n\xC8\xCD\xBC"}, "╔═╗\r\n║ ║\r\n╚═╝"},
        {"single frame and joints", {"\xDA\xC4\xC2\xBF\xC3\xC5\xB4\xC0\xC1\xD9\xB3"}, "┌─┬┐├┼┤└┴┘│"},
        {"blocks and shades", {"\xB0\xB1\xB2\xDB\xDC\xDF\xDD\xDE\xFE"}, "░▒▓█▄▀▌▐■"},
        {"letters and the top byte", {"Caf\x82 \x9B\xFF"}, "Café ¢\u00A0"},
        {"ASCII and controls", {"Hello\r\n\x07\x08\t\x7f"}, "Hello\r\n\x07\x08\t\x7f"},
        {"colours and positions", {"\x1b[1;33;44m\xDB\x1b[23;35H\x1b[0m"}, "\x1b[1;33;44m█\x1b[23;35H\x1b[0m"},
        {"clear screen left to the layer above", {"\x1b[2J\xC9"}, "\x1b[2J╔"},
        {"the RIP query and command line", {"\x1b[!", "!|w0000270N02\r"}, "\x1b[!!|w0000270N02\r"},
        {"a two-byte escape",
         {"\x1b"
          "7\xB1\x1b"
          "8"},
         "\x1b"
         "7▒\x1b"
         "8"},
        {"an upper byte ends a sequence",
         {"\x1b[3\xDB"
          "2J"},
         "\x1b[3█2J"},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLine fake;
        CharsetLine line(fake, Charset::utf8);
        for (const std::string& send : c.sends) line.line_send(send);
        EXPECT_EQ(fake.sent, c.utf8_out);

        // The same sends go through a cp437 line as well, where even the frame and shade bytes
        // must come out as they went in.
        FakeLine plain;
        CharsetLine cp437(plain, Charset::cp437);
        std::string all;
        for (const std::string& send : c.sends) {
            cp437.line_send(send);
            all += send;
        }
        EXPECT_EQ(plain.sent, all) << "cp437 sends every byte exactly as it is";
    }
}

TEST(CharsetLine, Cp437SendsAndReadsEveryByteValueUntouched)
{
    // Takes in all 256 values, among them zero and ESC, which code that treats bytes as text could
    // lose or hold back.
    std::string all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
    FakeLine fake;
    // No charset is named here, so this also pins cp437 as the default.
    CharsetLine line(fake);
    line.line_send(all + "\x1b[2J");
    EXPECT_EQ(fake.sent, all + "\x1b[2J");
    fake.waiting.assign(all.begin(), all.end());
    std::string read;
    while (line.line_has_input() != 0) read.push_back(static_cast<char>(line.line_read_byte()));
    EXPECT_EQ(read, all);
}

TEST(CharsetLine, AUtf8TerminalShowsTheScreenAsACp437CallerDoes)
{
    // A screen drawn after some text elsewhere: the clear must bring the frame back to the top left.
    const std::string screen = "\x1b[10;10Hold text\x1b[2J\x1b[1;36m\xC9\xCD\xCD\xBB\x1b[0m\r\n\xBA\xDB\xB2\xBA";
    // The reference: a terminal with default options that gets the door's bytes directly.
    CallerScreen bbs_caller;
    bbs_caller.feed(screen);

    FakeLine fake;
    CharsetLine charset(fake, Charset::utf8);
    // The clear-home line lies on top, so the door's bytes pass it first, then the charset line,
    // then the fake. The home it adds after the clear is plain ASCII and goes through the
    // translation unchanged.
    ClearHomeLine line(charset);
    line.line_send(screen);
    CallerScreen::Options emulator;
    emulator.encoding = CallerScreen::Encoding::utf8;
    // This terminal leaves the cursor where it was on a clear, so without the added home the frame
    // would start in row 10.
    emulator.clear_homes_cursor = false;
    CallerScreen utf8_caller(emulator);
    utf8_caller.feed(fake.sent);

    for (int row = 1; row <= 3; ++row) EXPECT_EQ(utf8_caller.row(row), bbs_caller.row(row)) << "row " << row;
    // The UTF-8 screen gives its text back as code page 437 bytes, so both screens can be compared
    // directly. The literal bytes are checked too, as two blank screens would also be equal.
    EXPECT_EQ(utf8_caller.text(1, 1, 4), "\xC9\xCD\xCD\xBB");
    EXPECT_EQ(utf8_caller.colour(1, 1), bbs_caller.colour(1, 1));
    EXPECT_EQ(utf8_caller.text(2, 1, 4), "\xBA\xDB\xB2\xBA");
}

struct TypedCase {
    const char* what;
    std::string typed;
    std::string utf8_read; // cp437 reads what was typed
};

TEST(CharsetLine, Utf8TypedCharactersAreDroppedAndEverythingElseIsRead)
{
    // A character beyond ASCII disappears as a whole: A, the two bytes C3 A9 and B are read as AB.
    // Bytes that form no valid character are dropped as well, while the ESC sequence of an arrow
    // key passes.
    const TypedCase cases[] = {
        {"plain keys", "Y\r6 ", "Y\r6 "},
        {"two-byte character between keys",
         "A\xC3\xA9"
         "B",
         "AB"},
        {"three and four bytes",
         "\xE2\x82\xAC\xF0\x9F\x98\x80"
         "6",
         "6"},
        {"an arrow key", "\x1b[A", "\x1b[A"},
        {"stray continuation and invalid bytes",
         "\x80\xBF\xC0\xFF"
         "q",
         "q"},
        {"only a character", "\xE2\x96\x88", ""},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each input is also read with cp437, where the upper bytes are kept, so the dropping is
        // shown to belong to utf8 alone.
        for (const Charset charset : {Charset::utf8, Charset::cp437}) {
            FakeLine fake;
            fake.waiting.assign(c.typed.begin(), c.typed.end());
            CharsetLine line(fake, charset);
            // For a lone block character the loop must not run even once: line_has_input has to
            // look past dropped bytes and may not promise a key that never comes.
            std::string read;
            while (line.line_has_input() != 0) read.push_back(static_cast<char>(line.line_read_byte()));
            EXPECT_EQ(read, charset == Charset::utf8 ? c.utf8_read : c.typed);
        }
    }
}

TEST(CharsetLine, PurgeAlsoDropsAByteLookedAtAlready)
{
    FakeLine fake;
    CharsetLine line(fake, Charset::utf8);
    fake.waiting.assign({'\xC3', '\xA9', 'x', 'y'});
    // To answer, the line had to take C3 and A9 from the fake, drop them and go on to x, so x has
    // already left the fake's queue while y is still in it.
    ASSERT_EQ(line.line_has_input(), 1); // 'x' is now held by the charset line
    // The purge has to reach both places, the byte held here and the rest below; otherwise x would
    // turn up as a key after the purge.
    line.line_purge_input();
    EXPECT_EQ(line.line_has_input(), 0);
    // With the carrier gone the z in the fake's queue is not reported as input, and the loss is
    // passed up through the layer.
    fake.carrier = false;
    fake.waiting.assign({'z'});
    EXPECT_EQ(line.line_has_input(), 0);
    EXPECT_EQ(line.line_carrier_lost(), 1);
}

} // namespace
} // namespace pegola::line
