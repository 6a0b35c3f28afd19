// Code page 437, the PC text screen's character set, as Unicode text for a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pegola::line {

// The glyph a PC screen shows for the byte, as UTF-8: control bytes show their picture (1 is a smiling
// face), 0 shows as a blank, 255 as a no-break space.
std::string_view cp437_to_utf8(std::uint8_t byte);

// The byte whose glyph is the one UTF-8 character given, if code page 437 has it; ASCII is itself.
std::optional<std::uint8_t> utf8_to_cp437(std::string_view character);

} // namespace pegola::line
