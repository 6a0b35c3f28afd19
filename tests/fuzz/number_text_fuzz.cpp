// The number-text rule on any bytes: every text has a value, and storing it in 16 bits either fits,
// fails as an overflow, or (clamped) holds at an end of the range.
#include <cmath>
#include <cstdint>
#include <string>

#include "door/base/number_text.h"
#include "door/base/run_time_failure.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::bytes_of(data, size);
    const double value = number_text_value(text);
    fuzz::require(!std::isnan(value), "a text read as NaN");
    // Blanks before a number are skipped, so one more cannot change what it reads as.
    fuzz::require(number_text_value(" " + std::string(text)) == value, "a leading blank changed the value");

    const std::int16_t clamped = to_int16_clamped(value);
    try {
        const std::int16_t stored = to_int16(value);
        fuzz::require(stored == clamped, "a value in range stored differently clamped");
    } catch (const RunTimeFailure& failure) {
        fuzz::require(failure.code() == failure::overflow, "storing failed with a code other than overflow");
        fuzz::require(clamped == INT16_MIN || clamped == INT16_MAX, "an overflow that clamps inside the range");
    }
    return 0;
}
