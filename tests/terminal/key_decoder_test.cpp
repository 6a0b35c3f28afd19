/*
 * Checks decode_key, which turns the front of the terminal's input into one door key and says how
 * many bytes that took. The tables pass each input through expect_decodes, which compares the
 * kind, the key and the count. The random tests check rules for inputs that no table lists:
 * check_well_formed looks at one result, decode_stream at a long stream cut into chunks. Both get
 * their bytes from random_bytes with a fixed seed, so a failing run can be repeated.
 */
#include "door/terminal/key_decoder.h"

#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pegola::terminal {
namespace {

using namespace std::string_literals;

// A door key without a character, written out by hand so that the scan codes are checked too.
std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// The count is in bytes of input, not of the key: F10 takes five bytes and gives a key of two. The
// input is a std::string so that a case can hold byte 0, written with the s suffix; a plain
// literal would end at the first zero.
struct Case {
    const char* what;
    std::string bytes;
    KeyDecodeKind kind;
    std::string key;
    std::size_t consumed;
};

void expect_decodes(const Case& c, InputTimeout timeout)
{
    // All failures are reported at the lines below, so the trace is what tells one table row from
    // another.
    SCOPED_TRACE(c.what);
    const KeyDecode decoded = decode_key(c.bytes, timeout);
    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_EQ(decoded.key, c.key);
    EXPECT_EQ(decoded.consumed, c.consumed);
}

constexpr auto key = KeyDecodeKind::key;
constexpr auto partial = KeyDecodeKind::partial;
constexpr auto unknown = KeyDecodeKind::unknown;

// One key has several spellings, and all must give the same scan code: F1 comes as ESC O P, ESC [
// 11 ~ or ESC [ [ A and is 0x3B each time. Modifiers are dropped but still consumed, so Ctrl-Up
// takes six bytes and gives the 0x48 of plain Up. The last row holds two arrows and takes three
// bytes, which leaves the second for the next call.
TEST(KeyDecoder, KeysOfTheCommonTerminals)
{
    // Neither column runs evenly. The numbers before the tilde skip 16 and 22, and the scan codes
    // jump from 0x44 for F10 to 0x85 for F11, so one fixed offset cannot lead from the first to
    // the second.
    const Case cases[] = {
        {"F1 xterm", "\x1bOP", key, scan(0x3B), 3},
        {"F2 xterm", "\x1bOQ", key, scan(0x3C), 3},
        {"F3 xterm", "\x1bOR", key, scan(0x3D), 3},
        {"F4 xterm", "\x1bOS", key, scan(0x3E), 3},
        {"F1 vt220", "\x1b[11~", key, scan(0x3B), 5},
        {"F2 vt220", "\x1b[12~", key, scan(0x3C), 5},
        {"F3 vt220", "\x1b[13~", key, scan(0x3D), 5},
        {"F4 vt220", "\x1b[14~", key, scan(0x3E), 5},
        {"F5", "\x1b[15~", key, scan(0x3F), 5},
        {"F6", "\x1b[17~", key, scan(0x40), 5},
        {"F7", "\x1b[18~", key, scan(0x41), 5},
        {"F8", "\x1b[19~", key, scan(0x42), 5},
        {"F9", "\x1b[20~", key, scan(0x43), 5},
        {"F10", "\x1b[21~", key, scan(0x44), 5},
        {"F11", "\x1b[23~", key, scan(0x85), 5},
        {"F12", "\x1b[24~", key, scan(0x86), 5},
        {"F1 linux console", "\x1b[[A", key, scan(0x3B), 4},
        {"F2 linux console", "\x1b[[B", key, scan(0x3C), 4},
        {"F3 linux console", "\x1b[[C", key, scan(0x3D), 4},
        {"F4 linux console", "\x1b[[D", key, scan(0x3E), 4},
        {"F5 linux console", "\x1b[[E", key, scan(0x3F), 4},
        {"Up", "\x1b[A", key, scan(0x48), 3},
        {"Down", "\x1b[B", key, scan(0x50), 3},
        {"Right", "\x1b[C", key, scan(0x4D), 3},
        {"Left", "\x1b[D", key, scan(0x4B), 3},
        {"Up application mode", "\x1bOA", key, scan(0x48), 3},
        {"Down application mode", "\x1bOB", key, scan(0x50), 3},
        {"Right application mode", "\x1bOC", key, scan(0x4D), 3},
        {"Left application mode", "\x1bOD", key, scan(0x4B), 3},
        {"Home xterm", "\x1b[H", key, scan(0x47), 3},
        {"End xterm", "\x1b[F", key, scan(0x4F), 3},
        {"Home application mode", "\x1bOH", key, scan(0x47), 3},
        {"End application mode", "\x1bOF", key, scan(0x4F), 3},
        {"Home vt220", "\x1b[1~", key, scan(0x47), 4},
        {"End vt220", "\x1b[4~", key, scan(0x4F), 4},
        {"Home rxvt", "\x1b[7~", key, scan(0x47), 4},
        {"End rxvt", "\x1b[8~", key, scan(0x4F), 4},
        {"Insert", "\x1b[2~", key, scan(0x52), 4},
        {"Delete", "\x1b[3~", key, scan(0x53), 4},
        {"Page Up", "\x1b[5~", key, scan(0x49), 4},
        {"Page Down", "\x1b[6~", key, scan(0x51), 4},
        {"Ctrl-Up", "\x1b[1;5A", key, scan(0x48), 6},
        {"Shift-End", "\x1b[1;2F", key, scan(0x4F), 6},
        {"Shift-F1", "\x1b[1;2P", key, scan(0x3B), 6},
        {"Shift-F10", "\x1b[21;2~", key, scan(0x44), 7},
        {"Ctrl-Alt-Delete", "\x1b[3;7~", key, scan(0x53), 6},
        {"Shift-F3, old xterm", "\x1bO2R", key, scan(0x3D), 4},
        {"a key and the next", "\x1b[A\x1b[B", key, scan(0x48), 3},
    };
    // The timeout has not passed, so a complete sequence must be recognised from its bytes alone,
    // without a wait.
    for (const auto& c : cases) expect_decodes(c, InputTimeout::not_yet);
}

// One byte is taken even when more are there: "yes" gives y and leaves "es". ESC is a key at once
// when the byte behind it cannot continue a sequence, because that byte already settles the
// question.
TEST(KeyDecoder, PlainBytes)
{
    // In the ESC ESC [ A row only the first ESC is taken, so the Up arrow behind it stays whole
    // for the next call.
    const Case cases[] = {
        {"letter", "y", key, "y", 1},
        {"letter before more", "yes", key, "y", 1},
        {"Enter", "\r", key, "\r", 1},
        {"Ctrl-C", "\x03", key, "\x03", 1},
        {"Tab", "\t", key, "\t", 1},
        // The Backspace key of a Linux terminal sends DEL; a PC's sends BS.
        {"Backspace", "\x7f", key, "\b", 1},
        // Ctrl-@ sends byte 0, which as a door key must not leave a lone 0 in front of the next key.
        {"Ctrl-@", "\0"s, key, scan(0x03), 1},
        {"ESC before a letter", "\x1bx", key, "\x1b", 1},
        {"ESC before ESC", "\x1b\x1b[A", key, "\x1b", 1},
        {"ESC before a UTF-8 character", "\x1b\xc3\xa9", key, "\x1b", 1},
    };
    for (const auto& c : cases) expect_decodes(c, InputTimeout::not_yet);
}

// A character becomes its single byte in the door's code page: C3 A9, e acute, gives 0x82. A
// well-formed character that has no place there is skipped whole, three bytes for the euro sign,
// so that its tail is not met again as stray bytes.
TEST(KeyDecoder, CharactersTypedAsUtf8)
{
    // For malformed input the count stops before the first byte that cannot belong to the
    // character. E2 96 y drops two bytes and keeps the y, while ED A0 80 drops one, because A0 may
    // not follow ED. A hex escape swallows every hex digit after it, so a row with a letter from a
    // to f there needs a split literal.
    const Case cases[] = {
        {"e acute", "\xc3\xa9", key, "\x82", 2},
        {"pound sign", "\xc2\xa3", key, "\x9c", 2},
        {"no-break space", "\xc2\xa0", key, "\xff", 2},
        {"light shade", "\xe2\x96\x91", key, "\xb0", 3},
        {"smiling face is byte 1", "\xe2\x98\xba", key, "\x01", 3},
        {"euro sign, not in the code page", "\xe2\x82\xac", unknown, "", 3},
        {"emoji", "\xf0\x9f\x98\x80", unknown, "", 4},
        {"stray continuation byte", "\x80", unknown, "", 1},
        {"lead byte of an overlong form", "\xc0\xaf", unknown, "", 1},
        {"lead byte past U+10FFFF", "\xf5\x80\x80\x80", unknown, "", 1},
        {"surrogate", "\xed\xa0\x80", unknown, "", 1},
        {"overlong three-byte form", "\xe0\x80\xaf", unknown, "", 1},
        {"lead byte before a letter", "\xc3y", unknown, "", 1},
        {"three-byte character broken after two", "\xe2\x96y", unknown, "", 2},
    };
    for (const auto& c : cases) expect_decodes(c, InputTimeout::not_yet);
}

// A sequence without a door key must be taken up to its final byte, or its rest would come through
// as typing: "25~" in the case of F13. A broken one ends before the byte that broke it, so ESC [ 2
// ESC [ A drops three bytes and leaves a whole Up arrow.
TEST(KeyDecoder, SequencesWithoutADoorKeyAreSkippedWhole)
{
    // The last row is 42 bytes long and 32 are dropped. The decoder gives up at that length
    // instead of waiting for a final byte that may never come, and the ten digits left are read
    // afresh.
    const Case cases[] = {
        {"F13", "\x1b[25~", unknown, "", 5},
        {"bracketed paste start", "\x1b[200~", unknown, "", 6},
        {"keypad 5", "\x1b[E", unknown, "", 3},
        {"keypad Enter, application mode", "\x1bOM", unknown, "", 3},
        {"mouse report", "\x1b[<0;10;5M", unknown, "", 10},
        {"device attributes answer", "\x1b[?1;2c", unknown, "", 7},
        {"intermediate byte", "\x1b[1 q", unknown, "", 5},
        {"linux console, unknown letter", "\x1b[[Z", unknown, "", 4},
        {"broken by ESC", "\x1b[2\x1b[A", unknown, "", 3},
        {"broken by a control byte", "\x1bO\x03", unknown, "", 2},
        {"linux console, broken", "\x1b[[\x01", unknown, "", 3},
        {"endless parameters", "\x1b[" + std::string(40, '1'), unknown, "", 32},
    };
    for (const auto& c : cases) expect_decodes(c, InputTimeout::not_yet);
}

TEST(KeyDecoder, BeginningsWaitForMoreUntilTheTimeout)
{
    // Before the timeout each is partial; after it, an escape sequence is its plain bytes starting with
    // ESC, and a character cut short is dropped.
    const struct {
        const char* what;
        std::string bytes;
        // Empty marks a character cut short, which gives no key.
        std::string key_after_timeout;
        std::size_t consumed_after_timeout;
    } cases[] = {
        {"lone ESC", "\x1b", "\x1b", 1},
        {"CSI", "\x1b[", "\x1b", 1},
        {"SS3", "\x1bO", "\x1b", 1},
        {"half F10", "\x1b[21", "\x1b", 1},
        {"modifier without its key", "\x1b[1;5", "\x1b", 1},
        {"linux console prefix", "\x1b[[", "\x1b", 1},
        {"first of two UTF-8 bytes", "\xc3", "", 1},
        {"two of three UTF-8 bytes", "\xe2\x96", "", 2},
        {"three of four UTF-8 bytes", "\xf0\x9f\x98", "", 3},
    };
    for (const auto& c : cases) {
        // An unfinished escape sequence ends as the key ESC, a cut character as unknown, and the
        // empty key tells the two apart.
        const auto kind_after = c.key_after_timeout.empty() ? unknown : key;
        // A partial result consumes nothing, so the caller keeps the bytes and tries again with
        // more behind them. After the timeout ESC [ 21 gives up only its ESC, and the other three
        // bytes are left to later calls.
        expect_decodes({c.what, c.bytes, partial, "", 0}, InputTimeout::not_yet);
        expect_decodes({c.what, c.bytes, kind_after, c.key_after_timeout, c.consumed_after_timeout},
                       InputTimeout::passed);
    }
    // No input at all is treated like a beginning: nothing is taken and the caller reads on.
    expect_decodes({"nothing at all", "", partial, "", 0}, InputTimeout::not_yet);
}

// The timeout settles only what is unfinished: all of F10 still takes five bytes, where its first
// four would have given ESC.
TEST(KeyDecoder, CompleteKeysIgnoreTheTimeout)
{
    expect_decodes({"F10", "\x1b[21~", key, scan(0x44), 5}, InputTimeout::passed);
    expect_decodes({"letter", "y", key, "y", 1}, InputTimeout::passed);
    expect_decodes({"e acute", "\xc3\xa9", key, "\x82", 2}, InputTimeout::passed);
}

// Bytes that make up keys, sequences and their fragments more often than uniform noise would.
std::string random_bytes(std::mt19937& random, std::size_t count)
{
    // Repeats raise a byte's share: ESC stands here three times and [ twice. The view ends at the
    // first zero byte, so byte 0 cannot be added to this literal; it comes from the uniform draws.
    static constexpr std::string_view favoured = "\x1b\x1b\x1b[[O;~0123456789AHPz\x7f\xc3\xe2\x96\xa9\xf0\x9f";
    // A draw of 0, one in four, takes a uniform byte; the other three take one from the favoured
    // list.
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<std::size_t> favourite(0, favoured.size() - 1);
    // The distribution is over int because the standard does not allow it over char types.
    std::uniform_int_distribution<int> any(0, 255);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += pick(random) == 0 ? static_cast<char>(any(random)) : favoured[favourite(random)];
    return bytes;
}

// A partial result must leave the input untouched so that the next try starts from the same place.
// The other kinds take at least one byte, or a reading loop would stand still, and no more than
// there are, or it would run past its buffer.
void check_well_formed(const KeyDecode& decoded, std::size_t available)
{
    if (decoded.kind == KeyDecodeKind::partial) {
        EXPECT_EQ(decoded.consumed, 0u);
        EXPECT_TRUE(decoded.key.empty());
        return;
    }
    // ASSERT leaves only this function, which must return void for it, and the calling test goes
    // on.
    ASSERT_GE(decoded.consumed, 1u);
    ASSERT_LE(decoded.consumed, available);
    if (decoded.kind == KeyDecodeKind::unknown) {
        EXPECT_TRUE(decoded.key.empty());
        return;
    }
    // One byte, or byte 0 and a scan code: anything else would break the door's reading of keys.
    const bool one_byte = decoded.key.size() == 1 && decoded.key[0] != '\0';
    // Byte 0 announces a scan code: 0x48 alone is the letter H, and 0 followed by 0x48 is Up. A
    // lone 0 would turn the next key into a scan code.
    const bool two_bytes = decoded.key.size() == 2 && decoded.key[0] == '\0' && decoded.key[1] != '\0';
    EXPECT_TRUE(one_byte || two_bytes) << testing::PrintToString(decoded.key);
}

TEST(KeyDecoder, RandomInputAlwaysMakesProgress)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 5000; ++round) {
        // The length runs from 1 to 12 and starts over: round 11 gives 12 bytes, round 12 gives
        // one.
        const std::string bytes = random_bytes(random, 1 + round % 12);
        SCOPED_TRACE(testing::PrintToString(bytes));
        const KeyDecode decoded = decode_key(bytes);
        check_well_formed(decoded, bytes.size());
        const KeyDecode after_timeout = decode_key(bytes, InputTimeout::passed);
        check_well_formed(after_timeout, bytes.size());
        // Once the timeout has passed nothing may wait any longer, or the last bytes of the input
        // would never be used up.
        EXPECT_NE(after_timeout.kind, KeyDecodeKind::partial);

        if (decoded.kind == KeyDecodeKind::partial) {
            // Only the beginning of one key waits: every shorter beginning waits as well.
            for (std::size_t length = 1; length < bytes.size(); ++length)
                EXPECT_EQ(decode_key(bytes.substr(0, length)).kind, KeyDecodeKind::partial) << length;
            EXPECT_LE(bytes.size(), 32u);
        } else {
            // A decision, once made, does not change when more bytes come.
            const KeyDecode extended = decode_key(bytes + random_bytes(random, 8));
            // Eight more bytes stand behind the same beginning here. If they changed the result,
            // the keys would depend on how much had arrived when the decoder was called.
            EXPECT_EQ(extended.kind, decoded.kind);
            EXPECT_EQ(extended.key, decoded.key);
            EXPECT_EQ(extended.consumed, decoded.consumed);
        }
    }
}

// Decodes as the host terminal's loop does: bytes come in chunks, and a partial key waits for the next.
std::string decode_stream(std::string_view stream, std::mt19937& random, std::size_t smallest_chunk,
                          std::size_t largest_chunk)
{
    // Equal bounds give chunks of a fixed size: 1 and 1 feed single bytes, and the stream's size
    // twice feeds it in one piece.
    std::uniform_int_distribution<std::size_t> chunk(smallest_chunk, largest_chunk);
    std::string pending;
    std::string keys;
    const std::size_t bytes = stream.size();
    // Counted over all calls of drain. Each decode takes at least one byte, so more decodes than
    // bytes means no progress, and drain then gives up rather than loop for ever.
    std::size_t decodes = 0;
    auto drain = [&](InputTimeout timeout) {
        std::size_t at = 0;
        while (at < pending.size()) {
            const KeyDecode decoded = decode_key(std::string_view(pending).substr(at), timeout);
            if (decoded.kind == KeyDecodeKind::partial) break;
            EXPECT_GE(decoded.consumed, 1u);
            if (decoded.consumed == 0 || ++decodes > bytes) return false;
            keys += decoded.key;
            at += decoded.consumed;
        }
        // Erased only after the loop, because the views above point into pending. What a partial
        // result left stays in front of the next chunk.
        pending.erase(0, at);
        return true;
    };
    while (!stream.empty()) {
        // The last draw may exceed what is left, and remove_prefix must not go past the end: with
        // 3 bytes left, a draw of 7 takes 3.
        const std::size_t length = std::min(chunk(random), stream.size());
        pending += stream.substr(0, length);
        stream.remove_prefix(length);
        // The timeout does not pass between chunks, so in single bytes ESC [ A is partial twice
        // and becomes Up at the third.
        if (!drain(InputTimeout::not_yet)) return keys;
    }
    // The end of the stream counts as the long pause. A trailing ESC [ becomes two keys here;
    // without this call it would stay in pending.
    drain(InputTimeout::passed);
    EXPECT_TRUE(pending.empty());
    return keys;
}

TEST(KeyDecoder, HowBytesArriveDoesNotChangeTheKeys)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const std::string stream = random_bytes(random, 2000);
        // The stream decoded in one piece is the reference for the two runs in small chunks.
        const std::string whole = decode_stream(stream, random, stream.size(), stream.size());
        EXPECT_EQ(decode_stream(stream, random, 1, 1), whole);
        EXPECT_EQ(decode_stream(stream, random, 1, 7), whole);
    }
}

} // namespace
} // namespace pegola::terminal
