// The one rule by which the door turns a text into a number.
#pragma once

#include <cstdint>
#include <string_view>

namespace pegola {

// Leading blanks, tabs and line feeds skipped; then a sign, digits, a point and an exponent (E or D),
// or &H hexadecimal or &O octal digits; stops at the first byte that cannot continue. No number gives 0.
double number_text_value(std::string_view text);

// The nearest whole number, a half going to the even neighbour, as nearbyint gives it in the rounding mode the
// door never changes; NaN and the infinities as they are. Worked out here rather than taken from the maths
// library, which the door would load for nothing else at every start.
double nearest_whole(double value);

// The nearest whole number, a half going to the even neighbour; a run-time failure (overflow) outside 16 bits.
std::int16_t to_int16(double value);

// The nearest whole number as 16 bits unsigned, a half going to the even neighbour: 0 to 65535 as they
// are, -32768 to -1 as the same 16 bits (-8192 is &HE000); a run-time failure (overflow) beyond.
std::uint16_t to_uint16(double value);

// As to_int16, but values beyond 16 bits are held at the nearest end of the range.
std::int16_t to_int16_clamped(double value);

} // namespace pegola
