/*
 * Translates between code page 437 bytes and UTF-8 through one table of 256 glyphs, built at
 * compile time and never changed afterwards. Going out, a byte simply indexes the table; coming
 * back, the table is searched for the matching glyph. The whole-text functions first measure each
 * character with a strict UTF-8 check, and a single malformed byte makes them turn down the entire
 * text. No state is kept between calls, so they may be called in any order.
 */
#include "door/line/code_page_437.h"

#include <array>

namespace pegola::line {

namespace {

// One glyph's UTF-8 bytes held in place: a table of pointers to the texts would be relocated, and its page
// made private, at every start.
struct Glyph {
    std::array<char, 3> bytes{};
    // How many of the three bytes count: 1 for "A", 2 for "é", 3 for "═". The rest stay zero and
    // no terminator is promised.
    std::uint8_t size = 0;
};

consteval std::array<Glyph, 256> packed(const std::array<std::string_view, 256>& texts)
{
    std::array<Glyph, 256> table{};
    for (std::size_t byte = 0; byte < texts.size(); ++byte) {
        // Reaching the throw during constant evaluation stops the build. A table with too few
        // entries fails here too, since the missing ones are empty texts.
        if (texts[byte].empty() || texts[byte].size() > table[byte].bytes.size()) throw "a glyph of 1 to 3 bytes";
        for (std::size_t i = 0; i < texts[byte].size(); ++i) table[byte].bytes[i] = texts[byte][i];
        table[byte].size = static_cast<std::uint8_t>(texts[byte].size());
    }
    return table;
}

// A PC screen draws every byte, controls included, so the lower 32 and 127 get their pictures, not
// their Unicode control characters. Byte 0 draws as nothing, which a terminal needs as a space.
constexpr std::array<Glyph, 256> glyphs = packed({
    " ", "☺", "☻", "♥", "♦",  "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪",      "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
    "▬", "↨", "↑", "↓", "→",  "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",      "$", "%", "&", "'", "(", ")", "*", "+",
    ",", "-", ".", "/", "0",  "1", "2", "3", "4", "5", "6", "7", "8",  "9",      ":", ";", "<", "=", ">", "?", "@", "A",
    "B", "C", "D", "E", "F",  "G", "H", "I", "J", "K", "L", "M", "N",  "O",      "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_", "`", "a", "b", "c", "d",  "e",      "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z",  "{",      "|", "}", "~", "⌂", "Ç", "ü", "é", "â",
    "ä", "à", "å", "ç", "ê",  "ë", "è", "ï", "î", "ì", "Ä", "Å", "É",  "æ",      "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö",
    "Ü", "¢", "£", "¥", "₧",  "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª",  "º",      "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤",  "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝",  "╜",      "╛", "┐", "└", "┴", "┬", "├", "─", "┼",
    "╞", "╟", "╚", "╔", "╩",  "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥",  "╙",      "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█",
    "▄", "▌", "▐", "▀", "α",  "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ",  "Θ",      "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷",  "≈", "°", "∙", "·", "√", "ⁿ", "²", "■",  "\u00A0",
});

// The view points into the static table, so it stays valid for the whole run.
std::string_view glyph(std::size_t byte) { return {glyphs[byte].bytes.data(), glyphs[byte].size}; }

} // namespace

std::string_view cp437_to_utf8(std::uint8_t byte) { return glyph(byte); }

std::optional<std::uint8_t> utf8_to_cp437(std::string_view character)
{
    // ASCII, controls included, stands for itself: a line feed stays 0x0A and is not looked up
    // among the pictures.
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80)
        return static_cast<std::uint8_t>(character[0]);
    // Byte 0 is skipped: its blank is the space of byte 0x20.
    for (int byte = 1; byte < 256; ++byte) {
        // The pictures of the control bytes match as well: "☺" gives 1 and "⌂" gives 0x7F. A
        // caller who wants text only must sort these out.
        if (glyph(static_cast<std::size_t>(byte)) == character) return static_cast<std::uint8_t>(byte);
    }
    return std::nullopt;
}

namespace {

// The length of the well-formed UTF-8 character at the start of text (no overlong form, no surrogate, nothing
// past U+10FFFF), or 0.
std::size_t character_length(std::string_view text)
{
    // Past the end this reads as 0, which is no continuation byte, so a character cut short gets
    // length 0. Text must not be empty: it would count as a character of length 1.
    auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = at(0);
    auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return at(i) >= low && at(i) <= high;
    };
    if (lead < 0x80) return 1;
    // Leads 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // be a surrogate.
        const bool second = lead == 0xE0 ? continues(1, 0xA0) : lead == 0xED ? continues(1, 0x80, 0x9F) : continues(1);
        return second && continues(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool second = lead == 0xF0 ? continues(1, 0x90) : lead == 0xF4 ? continues(1, 0x80, 0x8F) : continues(1);
        return second && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::optional<std::string> utf8_text_in_cp437(std::string_view text)
{
    std::string converted;
    bool beyond_ascii = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = character_length(text.substr(at));
        if (length == 0) return std::nullopt;
        if (length == 1) {
            converted.push_back(text[at]);
        } else {
            beyond_ascii = true;
            const std::optional<std::uint8_t> byte = utf8_to_cp437(text.substr(at, length));
            // "é" (0xC3 0xA9) becomes 0x82. A character outside the code page becomes "?", and so
            // does "☺", whose byte 1 would act as a control in the text.
            converted.push_back(byte && *byte >= 0x80 ? static_cast<char>(*byte) : '?');
        }
        at += length;
    }
    // Plain ASCII, empty text included, gives the same nullopt as malformed text: either way there
    // is nothing converted to use.
    if (!beyond_ascii) return std::nullopt;
    return converted;
}

// True for exactly those texts that utf8_text_in_cp437 converts, found by the same walk without
// building the result.
bool utf8_beyond_ascii(std::string_view text)
{
    bool beyond_ascii = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = character_length(text.substr(at));
        if (length == 0) return false;
        beyond_ascii = beyond_ascii || length > 1;
        at += length;
    }
    return beyond_ascii;
}

} // namespace pegola::line
