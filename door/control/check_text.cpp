/*
 * Turns text that may be UTF-8 or code page 437 into report fields and screen lines, one character
 * at a time. The UTF-8 loops share one strict decoder, whose length says how far to advance.
 * Length 0 makes the whole-text test fail, while the loops that build output write one '?' and
 * step over a single byte. Nothing is kept between calls.
 */
#include "door/control/check_text.h"

#include <cstdint>

#include "door/line/code_page_437.h"

namespace pegola::control {

namespace {

// One UTF-8 character at the front of text: its length and code point; length 0 for bytes that are none
// (a stray continuation byte, a lead byte cut short, an overlong form, a surrogate).
struct Utf8Character {
    std::size_t length = 0;
    char32_t code = 0;
};

// The text must not be empty, since its first byte is read unchecked; the loops that call this
// test for that first. Example: C3 A9 gives length 2, starts code at 3, and the second byte makes
// it 3 * 64 + 0x29 = 0xE9.
Utf8Character utf8_character_at(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {1, lead};
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80) return {};
        code = (code << 6) | (next & 0x3f);
    }
    // Two-byte forms need no test here, as leads C0 and C1, which could only be overlong, were
    // turned away above. E0 80 80 passes the loop with code 0 and is caught here.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) ||
        (code >= 0xd800 && code <= 0xdfff))
        return {};
    return {length, code};
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f); }

bool whole_text_is_utf8(std::string_view text)
{
    while (!text.empty()) {
        const Utf8Character character = utf8_character_at(text);
        if (character.length == 0) return false;
        text.remove_prefix(character.length);
    }
    return true;
}

} // namespace

std::string check_field_from_cp437(std::string_view text, std::size_t longest)
{
    std::string field;
    std::size_t shown = 0;
    for (; shown < text.size() && shown < longest; ++shown) {
        const auto byte = static_cast<unsigned char>(text[shown]);
        // From 0x80 up each byte is a glyph in code page 437, so 0x9B comes out as the cent sign
        // and not as a control character.
        if (byte < 0x20 || byte == 0x7f) field += '?';
        else if (byte < 0x80) field += static_cast<char>(byte);
        else field += line::cp437_to_utf8(byte);
    }
    return shown < text.size() ? field + "..." : field;
}

std::string check_field_from_system(std::string_view text, std::size_t longest)
{
    std::string field;
    for (std::size_t characters = 0; !text.empty(); ++characters) {
        // Tested only while text remains, so a field of exactly longest characters gets no "...".
        if (characters == longest) return field + "...";
        const Utf8Character character = utf8_character_at(text);
        if (character.length == 0 || is_control(character.code)) {
            field += '?';
            text.remove_prefix(character.length == 0 ? 1 : character.length);
            continue;
        }
        field += text.substr(0, character.length);
        text.remove_prefix(character.length);
    }
    return field;
}

std::string check_field_from_drop_file(std::string_view text, std::size_t longest)
{
    // Plain ASCII passes as UTF-8, and a single malformed byte sends the whole field to code page
    // 437.
    return whole_text_is_utf8(text) ? check_field_from_system(text, longest) : check_field_from_cp437(text, longest);
}

std::string check_line_on_screen(std::string_view utf8_line)
{
    std::string screen;
    while (!utf8_line.empty()) {
        const Utf8Character character = utf8_character_at(utf8_line);
        const std::size_t length = character.length == 0 ? 1 : character.length;
        const std::optional<std::uint8_t> byte =
            character.length == 0 ? std::nullopt : line::utf8_to_cp437(utf8_line.substr(0, length));
        screen += byte && *byte >= 0x20 && *byte != 0x7f ? static_cast<char>(*byte) : '?';
        utf8_line.remove_prefix(length);
    }
    return screen;
}

} // namespace pegola::control
