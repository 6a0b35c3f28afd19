/*
 * Checks how a number is read from the front of a text and how doubles are rounded to whole
 * numbers and to 16-bit integers. Tables of inputs are run through one function at a time, and a
 * mismatch prints the input that caused it. The expected values are literals except for
 * nearest_whole, which is compared with the maths library. The tests share no state, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "door/base/number_text.h"
#include "door/base/run_time_failure.h"

namespace pegola {
namespace {

struct TextCase {
    const char* text;
    double value;
};

TEST(NumberText, ReadsTheNumberAtTheStartOfTheText)
{
    // Reading stops at the first character that does not fit, so "12abc" gives 12 and the
    // unfinished exponent in "1E+" is dropped to give 1. Leading spaces, tabs and line feeds are
    // skipped, but a carriage return is not, so "\r5" gives 0. &H and &O switch the base: &O36 is
    // 3*8+6 = 30.
    const TextCase cases[] = {
        {"30", 30},
        {"30 plays", 30},
        {"&H1E", 30},
        {"&h1e", 30},
        {"&O36", 30},
        {"&o777", 511},
        {"&H3E8", 1000},
        {"abc", 0},
        {"", 0},
        {"   -12", -12},
        {"\t\n 7", 7},
        {"+5", 5},
        {"2.5", 2.5},
        {".5", 0.5},
        {"1E3", 1000},
        {"1D2", 100},
        {"1e-1", 0.1},
        {"1E", 1},
        {"1E+", 1},
        {"12abc", 12},
        {"1 2", 1},
        {"- 5", 0},
        {"&", 0},
        {"&X12", 0},
        {"&HZZ", 0},
        {"0x1F", 0},
        {"inf", 0},
        {"nan", 0},
        {"\r5", 0},
        {"3.", 3},
        {"\xFF"
         "12",
         0},
        {"60\r\n", 60},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(number_text_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, TheNearestWholeNumberIsTheMathsLibrarysToTheLastBit)
{
    // Halves either way, the double just below a half, the signs of zero, the edge where doubles stop
    // having fractions, values beyond it, subnormals and what is not a number at all.
    const double cases[] = {0.5,
                            1.5,
                            2.5,
                            -0.5,
                            -1.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            0.0,
                            -0.0,
                            -0.3,
                            2.4,
                            -2.6,
                            4503599627370495.5,
                            -4503599627370495.5,
                            4503599627370496.0,
                            4503599627370497.0,
                            9007199254740993.0,
                            1e300,
                            -1e300,
                            5e-324,
                            -5e-324,
                            double(INFINITY),
                            -double(INFINITY)};
    for (double value : cases) {
        // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2.
        const double expected = std::nearbyint(value);
        const double got = nearest_whole(value);
        EXPECT_EQ(got, expected) << value;
        // -0.0 equals 0.0 in the comparison above, so the sign needs its own check: -0.3 must
        // become -0.0.
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << value;
    }
    // NaN equals nothing, itself included, so it cannot go through the table.
    EXPECT_TRUE(std::isnan(nearest_whole(double(NAN))));
}

TEST(NumberText, StoringInAnIntegerRoundsHalvesToTheEvenNeighbour)
{
    // -32768.5 lies between -32769 and -32768; the even one is still in range.
    const std::pair<double, int> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2},       {0.5, 0},          {1.5, 2},
                                            {2.4, 2}, {2.6, 3}, {32767.4, 32767}, {-32768.5, -32768}};
    for (auto [value, expected] : cases) EXPECT_EQ(to_int16(value), expected) << value;
}

TEST(NumberText, AValueBeyondSixteenBitsIsAnOverflowUnlessClamped)
{
    // 32767.5 is a tie that goes to the even 32768, one past the largest value.
    for (double value : {32767.5, 32768.0, -32769.0, 1e300, double(INFINITY), -double(INFINITY)}) {
        try {
            to_int16(value);
            ADD_FAILURE() << value << " did not fail";
        } catch (const RunTimeFailure& failure) {
            EXPECT_EQ(failure.code(), failure::overflow);
        }
    }
    EXPECT_EQ(to_int16_clamped(99999 - 2), 32767);
    // The clamped form gives the nearer limit instead of throwing, and 0 for NaN.
    EXPECT_EQ(to_int16_clamped(-1e9), -32768);
    EXPECT_EQ(to_int16_clamped(NAN), 0);
}

} // namespace
} // namespace pegola
