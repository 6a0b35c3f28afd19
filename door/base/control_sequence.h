// The shape of a control sequence (ESC [, parameter bytes, intermediate bytes, one final byte), the one rule
// by which the caller's keys, the door's own output and the sysop's console find where a sequence ends.
#pragma once

namespace pegola {

constexpr bool is_parameter_byte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool is_intermediate_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
// Ends the sequence.
constexpr bool is_final_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

} // namespace pegola
