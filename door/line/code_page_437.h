// Code page 437, the PC text screen's character set, as Unicode text for a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pegola::line {

// The glyph a PC screen shows for the byte, as UTF-8: control bytes show their picture (1 is a smiling
// face), 0 shows as a blank, 255 as a no-break space.
std::string_view cp437_to_utf8(std::uint8_t byte);

// The byte whose glyph is the one UTF-8 character given, if code page 437 has it; ASCII is itself.
std::optional<std::uint8_t> utf8_to_cp437(std::string_view character);

// A text that is valid UTF-8 and holds characters beyond ASCII (a name from a board that stores UTF-8), in
// code page 437: each character its byte, ASCII itself, and one code page 437 lacks (or has only as a control
// byte's picture) '?'. Any other text, plain ASCII or a text that is not UTF-8, is nullopt: it is code page
// 437 already.
std::optional<std::string> utf8_text_in_cp437(std::string_view text);

// Whether the text is well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF) holding at
// least one character beyond ASCII: a text code page 437 would not take for its own.
bool utf8_beyond_ascii(std::string_view text);

} // namespace pegola::line
