// Keys out of bytes that arrive in pieces, on a clock the test moves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/terminal/key_framer.h"

namespace pegola::terminal {
namespace {

using namespace std::chrono_literals;

// The zero of the test's clock; the tests add to it, so no real time passes.
const Clock::Instant start{};

std::string scan(ScanCode code) { return door_key(code); }

// The keys a caller's line gives for pieces that arrive `gap` apart, taken one at a time as a door takes them:
// as each piece comes, and when its wait ends before the next one comes.
std::vector<std::string> keys_of(const std::vector<std::string>& pieces, std::chrono::milliseconds gap)
{
    // The framer keeps its unfinished bytes and their deadline in here, which is how the tests can
    // ask held.rest_due(). It must outlive the framer.
    HeldKeyBytes held;
    KeyFramer framer(held, KeyText::code_page_437);
    std::vector<std::string> keys;
    Clock::Instant now = start;
    auto take_whole_keys = [&] {
        // A sequence without a door key comes back framed with an empty key. It is used up but not
        // recorded, and the loop goes on to the bytes behind it.
        while (const auto framed = framer.next_key(now))
            if (!framed->key.empty()) keys.push_back(framed->key);
    };
    for (const std::string& piece : pieces) {
        framer.take(piece, now);
        take_whole_keys();
        now += gap;
        // Asked again after the gap and before the next piece is taken. With a gap of 100 ms a
        // held ESC is given up here, so a following "[D" is read as two plain keys; at 99 ms it
        // still joins.
        take_whole_keys();
    }
    // Lets the last wait run out, so that a lone ESC or a cut sequence at the end still comes out
    // as keys.
    now += sequence_rest_wait;
    take_whole_keys();
    EXPECT_FALSE(held.rest_due()) << "nothing may be left waiting";
    return keys;
}

TEST(KeyFramer, EveryKnownSequenceSplitAtEveryPointIsOneKey)
{
    const struct {
        std::string sequence;
        ScanCode key;
    } sequences[] = {
        {"\x1b[A", ScanCode::up},       {"\x1b[B", ScanCode::down},  {"\x1b[C", ScanCode::right},
        {"\x1b[D", ScanCode::left},     {"\x1bOC", ScanCode::right}, {"\x1bOA", ScanCode::up},
        {"\x1b[1;5C", ScanCode::right}, {"\x1b[21~", ScanCode::f10}, {"\x1b[[A", ScanCode::f1},
        {"\x1b[5~", ScanCode::page_up},
    };
    for (const auto& s : sequences) {
        // Starts at 1 and stops before the full length, so neither piece is empty: "\x1b[A" is cut
        // as ESC and "[A", then as "\x1b[" and "A".
        for (std::size_t at = 1; at < s.sequence.size(); ++at) {
            for (const auto gap : {0ms, 60ms, 99ms}) {
                SCOPED_TRACE(testing::PrintToString(s.sequence) + " cut after " + std::to_string(at) + " bytes, " +
                             std::to_string(gap.count()) + " ms apart");
                // The 6 behind the sequence shows that the framer neither swallows the next key
                // nor stays stuck in the sequence.
                const std::vector<std::string> keys =
                    keys_of({s.sequence.substr(0, at), s.sequence.substr(at), "6"}, gap);
                EXPECT_EQ(keys, (std::vector<std::string>{scan(s.key), "6"}));
            }
        }
    }
}

TEST(KeyFramer, AfterTheWaitEscIsItsOwnKeyAndAnUnknownSequenceIsDroppedWhole)
{
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::chrono::milliseconds gap;
        // Given up after the wait, a sequence yields its bytes one by one: "\x1b[1" becomes ESC,
        // "[" and "1". A complete but unknown one such as "\x1b[E" yields nothing.
        std::vector<std::string> keys;
    } cases[] = {
        {"ESC alone, nothing after", {"\x1b"}, 0ms, {"\x1b"}},
        {"ESC, the rest too late: its bytes are keys of their own", {"\x1b", "[D"}, 100ms, {"\x1b", "[", "D"}},
        {"ESC and a letter: two keys", {"\x1bq"}, 0ms, {"\x1b", "q"}},
        {"ESC ESC and a sequence", {"\x1b\x1b", "[B"}, 1ms, {"\x1b", scan(ScanCode::down)}},
        {"a sequence the door has no key for", {"\x1b[", "E", "7"}, 1ms, {"7"}},
        {"a mouse report, in pieces", {"\x1b[<0;", "12;5M", "7"}, 1ms, {"7"}},
        {"a cut sequence, given up: ESC, then its bytes", {"\x1b[1"}, 0ms, {"\x1b", "[", "1"}},
        {"code page 437 bytes are keys as they are", {"\x82\xe9"}, 0ms, {"\x82", "\xe9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keys_of(c.pieces, c.gap), c.keys);
    }
}

TEST(KeyFramer, TheWaitForTheRestIsDueOnlyWhileASequenceIsBegun)
{
    HeldKeyBytes held;
    KeyFramer framer(held, KeyText::code_page_437);
    framer.take("6", start);
    EXPECT_FALSE(held.rest_due()) << "a plain key waits for nothing";
    // Takes the 6 out, so the deadline checked next belongs to the sequence alone.
    ASSERT_TRUE(framer.next_key(start));
    framer.take("\x1b[", start + 1s);
    EXPECT_EQ(held.rest_due(), start + 1s + sequence_rest_wait);
    // One millisecond before the deadline the two bytes are still held back.
    EXPECT_FALSE(framer.next_key(start + 1s + sequence_rest_wait - 1ms));
    // Each byte that comes restarts the wait.
    framer.take("1", start + 1s + 50ms);
    EXPECT_EQ(held.rest_due(), start + 1s + 50ms + sequence_rest_wait);
    framer.take("~", start + 1s + 60ms);
    // The final byte completes the sequence, so the deadline goes and the key can be had at once,
    // without waiting out the rest.
    EXPECT_FALSE(held.rest_due());
    const auto framed = framer.next_key(start + 1s + 60ms);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->key, scan(ScanCode::home));
    // The bytes are kept as they arrived, beside the door's own key for them.
    EXPECT_EQ(framed->bytes, "\x1b[1~");
}

TEST(KeyFramer, ASerialPieceIsJudgedWholeAndWaitsOnlyForASequenceAtItsEnd)
{
    const struct {
        const char* what;
        std::vector<std::string> pieces;                         // each arriving 1 ms after the last
        // The key differs from the bytes only where the piece is exactly one known sequence.
        // "\x1b[D" gets the key for left, while "6\x1b[C" keeps its own bytes as its key.
        std::vector<std::pair<std::string, std::string>> framed; // bytes and key of each piece taken
    } cases[] = {
        {"two letters are one piece", {"ab"}, {{"ab", "ab"}}},
        {"a cursor key in two pieces is one, with its key", {"\x1b", "[D"}, {{"\x1b[D", scan(ScanCode::left)}}},
        {"letters before a split cursor key stay with it", {"6\x1b", "[C"}, {{"6\x1b[C", "6\x1b[C"}}},
        {"ESC, then a letter that begins no sequence: two pieces", {"\x1b", "q"}, {{"\x1b", "\x1b"}, {"q", "q"}}},
        {"CR LF in one piece", {"\r\n"}, {{"\r\n", "\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeldKeyBytes held;
        KeyFramer framer(held, KeyText::code_page_437);
        Clock::Instant now = start;
        std::vector<std::pair<std::string, std::string>> framed;
        // Uses whole_piece where the stream tests use next_key: "ab" comes out as one piece here,
        // not as two keys.
        auto take_pieces = [&] {
            while (const auto piece = framer.whole_piece(now)) framed.emplace_back(piece->bytes, piece->key);
        };
        for (const std::string& piece : c.pieces) {
            framer.take(piece, now);
            take_pieces();
            now += 1ms;
        }
        now += sequence_rest_wait;
        take_pieces();
        EXPECT_EQ(framed, c.framed);
    }
}

// The wait grows only when the line is too slow for the usual one. Eighty bits take about 2 ms at
// 38400 bits a second, so the usual wait stands; at 300 they take 266.7 ms, rounded up to 267, and
// at 110 about 727 ms.
TEST(KeyFramer, ASlowSerialLineWaitsAsLongAsTheLongestKeyTakesToArrive)
{
    EXPECT_EQ(sequence_rest_wait_at(0), sequence_rest_wait) << "a stream paces nothing";
    EXPECT_EQ(sequence_rest_wait_at(38400), sequence_rest_wait);
    EXPECT_EQ(sequence_rest_wait_at(300), 267ms) << "eight bytes of ten bits at 300 bits a second";
    EXPECT_GE(sequence_rest_wait_at(110), 700ms);
}

} // namespace
} // namespace pegola::terminal
