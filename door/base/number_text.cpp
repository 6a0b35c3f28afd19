/*
 * Parses outside text into a double and narrows doubles to 16-bit integers. The two steps are
 * separate: parsing reports no error, so text without a number and a written zero both come back
 * as 0, and a number too large for its use shows up when it is converted. The conversions round
 * through nearest_whole before they test the range, so it is the rounded value that must fit. No
 * state is kept between calls.
 */
#include "door/base/number_text.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "door/base/run_time_failure.h"

namespace pegola {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The letter is valued first and tested against the base last, so '9' in base 8 gives -1 just as a
// byte that is no digit does.
int digit_value(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// Summing in a double keeps a long run of digits from wrapping round; the range check of a later
// conversion sees its real size. No digits give 0.
double radix_value(std::string_view digits, int base)
{
    double value = 0;
    for (char c : digits) {
        int d = digit_value(c, base);
        if (d < 0) break;
        value = value * base + d;
    }
    return value;
}

} // namespace

double number_text_value(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    text.remove_prefix(i);

    if (text.size() >= 2 && text[0] == '&') {
        char kind = text[1];
        if (kind == 'H' || kind == 'h') return radix_value(text.substr(2), 16);
        if (kind == 'O' || kind == 'o') return radix_value(text.substr(2), 8);
        return 0;
    }

    // Copy only the bytes that form the number, so strtod never sees what follows it
    // (a hexadecimal "0x", "inf" or "nan" must not be read as numbers).
    std::string number;
    std::size_t p = 0;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) number += text[p++];
    bool any_digit = false;
    while (p < text.size() && is_digit(text[p])) {
        number += text[p++];
        any_digit = true;
    }
    if (p < text.size() && text[p] == '.') {
        number += text[p++];
        while (p < text.size() && is_digit(text[p])) {
            number += text[p++];
            any_digit = true;
        }
    }
    if (!any_digit) return 0;
    // The exponent is gathered apart and joined only once it has a digit, so "12E+" reads as 12. D
    // becomes e, which strtod understands: "1.5D2" gives 150.
    if (p < text.size() && (text[p] == 'E' || text[p] == 'e' || text[p] == 'D' || text[p] == 'd')) {
        std::size_t q = p + 1;
        std::string exponent = "e";
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) exponent += text[q++];
        bool exponent_digit = false;
        while (q < text.size() && is_digit(text[q])) {
            exponent += text[q++];
            exponent_digit = true;
        }
        if (exponent_digit) number += exponent;
    }
    return std::strtod(number.c_str(), nullptr);
}

double nearest_whole(double value)
{
    // From 2^52 up every double is whole. Below it, adding 2^52 leaves no bits for a fraction, so the sum
    // is rounded to a whole number (a half to the even one), and taking 2^52 off again is exact.
    constexpr double no_fraction = 4503599627370496.0;
    const double size = std::fabs(value);
    // Written as a negation so that NaN, which fails every comparison, also returns here.
    if (!(size < no_fraction)) return value;
    return std::copysign((size + no_fraction) - no_fraction, value);
}

std::int16_t to_int16(double value)
{
    double rounded = nearest_whole(value);
    // 32767.4 rounds to 32767 and passes; 32767.5 goes to the even 32768 and throws. NaN throws
    // too.
    if (!(rounded >= std::numeric_limits<std::int16_t>::min() && rounded <= std::numeric_limits<std::int16_t>::max()))
        throw RunTimeFailure(failure::overflow, "number out of range: " + std::to_string(value));
    return static_cast<std::int16_t>(rounded);
}

std::uint16_t to_uint16(double value)
{
    double rounded = nearest_whole(value);
    if (!(rounded >= std::numeric_limits<std::int16_t>::min() && rounded <= std::numeric_limits<std::uint16_t>::max()))
        throw RunTimeFailure(failure::overflow, "number out of range: " + std::to_string(value));
    // Converting a negative double straight to an unsigned type is undefined, so it goes through
    // 32 bits signed, from where -1 becomes 65535.
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(rounded));
}

std::int16_t to_int16_clamped(double value)
{
    double rounded = nearest_whole(value);
    // NaN would slip past both comparisons below and reach a cast that is undefined for it.
    if (std::isnan(rounded)) return 0;
    if (rounded < std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
    if (rounded > std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(rounded);
}

} // namespace pegola
