/*
 * Checks the translation between code page 437 bytes and UTF-8 in both directions, and of whole
 * texts. The expected glyphs are compared as code points, for which single_code_point decodes the
 * UTF-8 on its own, without the code under test. Known bytes are checked first, then all 256 for
 * being printable and distinct, then the way back, and last the texts that must be refused or left
 * alone.
 */
#include "door/line/code_page_437.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pegola::line {
namespace {

// The one code point `text` encodes, if it is exactly one well-formed UTF-8 character.
std::optional<char32_t> single_code_point(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The first byte tells the length; one from 0x80 to 0xBF can only continue a character and
    // gives 0. Comparing with the size refuses both a text cut short and one with more after the
    // character.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length != text.size()) return std::nullopt;
    // Shifting the mask leaves just the value bits of the first byte, 0x1F, 0x0F or 0x07 for two,
    // three or four bytes. For E2 96 88 that is 2, then 0x96, then 0x2588, the full block.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (next & 0x3F);
    }
    // The lowest code point that needs each length, indexed by length. C0 AF decodes to 0x2F,
    // below the 0x80 for two bytes, and is refused as overlong.
    constexpr char32_t shortest_above[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || (length > 1 && code < shortest_above[length]))
        return std::nullopt;
    return code;
}

TEST(CodePage437, KnownBytesShowTheirGlyphs)
{
    const struct {
        std::uint8_t byte;
        char32_t code_point;
    } cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x0D, U'\u266A'}, {0x1F, U'\u25BC'},
        {0x20, U' '},      {0x4F, U'O'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
        {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'},
        {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const auto& c : cases) {
        // The byte is widened to int because a stream would print a uint8_t as a character.
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
        EXPECT_EQ(single_code_point(cp437_to_utf8(c.byte)), std::optional<char32_t>(c.code_point));
    }
}

TEST(CodePage437, EveryByteIsOnePrintableCharacterOfItsOwn)
{
    // Maps each code point to the first byte that gave it; emplace leaves an existing entry as it
    // is, so a clash hands back the earlier byte.
    std::map<char32_t, int> byte_of;
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        const auto code = single_code_point(cp437_to_utf8(static_cast<std::uint8_t>(byte)));
        // Has to be an ASSERT, since the lines after it read the value.
        ASSERT_TRUE(code.has_value());
        // A control character would act on the terminal instead of showing.
        EXPECT_FALSE(*code < 0x20 || (*code >= 0x7F && *code <= 0x9F));
        if (byte >= 0x20 && byte < 0x7F) { EXPECT_EQ(*code, static_cast<char32_t>(byte)); }
        const auto [where, added] = byte_of.emplace(*code, byte);
        // Byte 0 shows blank, like the space; every other byte looks different from all the rest.
        if (!added) { EXPECT_TRUE(where->second == 0x00 && byte == 0x20); }
    }
    // 256 bytes less one, because bytes 0x00 and 0x20 share the space.
    EXPECT_EQ(byte_of.size(), 255u);
}

TEST(CodePage437, GlyphsLeadBackToTheirBytes)
{
    // Starts at 1 because byte 0 cannot come back: its blank is the same character as the space,
    // so it returns as 0x20, checked after the loop.
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(static_cast<std::uint8_t>(byte))), std::optional<std::uint8_t>(byte));
    }
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(0)), std::optional<std::uint8_t>(0x20));
}

TEST(CodePage437, TextWithoutAGlyphHasNoByte)
{
    const std::string_view cases[] = {
        "",                 // nothing
        "\xE2\x82\xAC",     // the euro sign, which the code page lacks
        "\xF0\x9F\x98\x80", // an emoji
        "\xC2\x85",         // a C1 control
        "\xE2\x96",         // a block element cut short
        "ab",               // two characters
        "\xC3\xA9x",        // a glyph and more
    };
    for (const auto text : cases) {
        // Quotes the text in the trace, so that the empty one can be seen in a failure.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(utf8_to_cp437(text), std::nullopt);
    }
}

TEST(CodePage437, AUtf8TextBeyondAsciiIsTurnedIntoItsBytesAndAnyOtherTextIsLeft)
{
    // No value means that the text is to be left as it is, and one bad byte is enough for that: a
    // valid C3 A9 followed by FF is not converted in part. Characters without a usable byte become
    // one question mark each, however many bytes they take. That includes the pictures of bytes
    // 0x01 and 0x7F, although utf8_to_cp437 alone does lead back to those bytes.
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> cp437;
    } cases[] = {
        {"an acute e", "Jos\xC3\xA9", "Jos\x82"},
        {"letters, a block and a frame", "\xC3\x84rger \xE2\x96\x88\xE2\x95\x90", "\x8Erger \xDB\xCD"},
        {"characters the code page lacks", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC5\x81", "? ? ?"},
        {"a control byte's picture is no name's byte", "\xE2\x98\xBA\xE2\x8C\x82", "??"},
        {"plain ASCII is code page 437 already", "JANE ROE", std::nullopt},
        {"code page 437 bytes that are not UTF-8", "Jos\x82", std::nullopt},
        {"UTF-8 cut short", "Jos\xC3", std::nullopt},
        {"an overlong form", "A\xC0\xAF", std::nullopt},
        {"a surrogate", "A\xED\xA0\x80", std::nullopt},
        {"past U+10FFFF", "A\xF4\x90\x80\x80", std::nullopt},
        {"a UTF-8 character and a stray byte", "\xC3\xA9\xFF", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_text_in_cp437(c.text), c.cp437) << c.what;
}

} // namespace
} // namespace pegola::line
