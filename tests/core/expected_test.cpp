// The one error idiom: a value or the reason there is none, with std::expected's shape.
#include "core/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pegola::core {
namespace {

// A parse that fails on some inputs: the value, or what was wrong with the text.
Expected<int, std::string> digit(char c)
{
    // The left side is a std::string so that + appends the character; adding a char to a bare
    // literal would move a pointer instead. For 'x' the error reads "not a digit: x".
    if (c < '0' || c > '9') return Unexpected(std::string("not a digit: ") + c);
    // The digits are consecutive in C++, so '7' - '0' is 7 and '0' - '0' is 0, a value that must
    // not be taken for a failure.
    return c - '0';
}

// Two steps, the first one's failure returned early and untouched.
Expected<void, std::string> both_digits(char a, char b)
{
    // The value is an int and this function returns void, so only the error has to fit the return
    // type. For 'a', 'b' the return happens here and the second step never runs.
    PEGOLA_TRY(digit(a));
    PEGOLA_TRY(digit(b));
    return {};
}

TEST(Expected, HoldsTheValueOrTheErrorAndSaysWhich)
{
    // '/' comes directly before '0' in ASCII, so it checks the lower edge of the range, and '0'
    // checks that a zero value still counts as a value.
    const struct {
        char input;
        bool has_value;
        int value_or_minus_one;
        std::string error;
    } cases[] = {
        {'7', true, 7, ""},
        {'0', true, 0, ""},
        {'x', false, -1, "not a digit: x"},
        {'/', false, -1, "not a digit: /"},
    };
    for (const auto& c : cases) {
        const Expected<int, std::string> read = digit(c.input);
        EXPECT_EQ(read.has_value(), c.has_value) << c.input;
        EXPECT_EQ(static_cast<bool>(read), c.has_value) << c.input;
        EXPECT_EQ(read.value_or(-1), c.value_or_minus_one) << c.input;
        if (c.has_value) {
            EXPECT_EQ(*read, c.value_or_minus_one) << c.input;
            EXPECT_EQ(read.value(), c.value_or_minus_one) << c.input;
            EXPECT_TRUE(read == c.value_or_minus_one) << c.input;
        } else {
            EXPECT_EQ(read.error(), c.error) << c.input;
            // The cast to void discards the result openly, so that an unused value raises no
            // warning; the throw is all that is looked at.
            EXPECT_THROW(static_cast<void>(read.value()), BadExpectedAccess) << c.input;
            EXPECT_TRUE(read == Unexpected(c.error)) << c.input;
            EXPECT_FALSE(read == c.value_or_minus_one) << c.input;
        }
    }
}

TEST(Expected, TheVoidFormIsDoneUnlessAnErrorIsGiven)
{
    // Made with no argument, the void form holds success; there is no value to give, so value()
    // can only return or throw.
    Expected<void, int> done;
    EXPECT_TRUE(done.has_value());
    EXPECT_NO_THROW(done.value());
    EXPECT_FALSE(done == Unexpected(5));

    Expected<void, int> failed = Unexpected(28);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), 28);
    EXPECT_TRUE(failed == Unexpected(28));
    EXPECT_FALSE(failed == Unexpected(5));
    EXPECT_THROW(failed.value(), BadExpectedAccess);
}

TEST(Expected, TryReturnsTheFirstFailingStepsErrorAndGoesOnOtherwise)
{
    const struct {
        char a, b;
        std::string error; // empty when both are digits
    } cases[] = {
        {'1', '2', ""}, {'a', '2', "not a digit: a"}, {'1', 'b', "not a digit: b"}, {'a', 'b', "not a digit: a"}};
    for (const auto& c : cases) {
        const Expected<void, std::string> checked = both_digits(c.a, c.b);
        EXPECT_EQ(checked.has_value(), c.error.empty()) << c.a << c.b;
        if (!checked) { EXPECT_EQ(checked.error(), c.error) << c.a << c.b; }
    }
}

TEST(Expected, AValueOrAnErrorOfTheSameTypeStaysWhatItWasMadeAs)
{
    // Both sides are std::string here, so the type cannot say which one is held. The Unexpected
    // wrapper alone decides it, and the comparisons must keep "text" the value apart from "text"
    // the error.
    const Expected<std::string, std::string> value = std::string("text");
    const Expected<std::string, std::string> error = Unexpected(std::string("text"));
    EXPECT_TRUE(value.has_value());
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(*value, "text");
    EXPECT_EQ(error.error(), "text");
    EXPECT_TRUE(value == std::string("text"));
    EXPECT_FALSE(value == Unexpected(std::string("text")));
    EXPECT_TRUE(error == Unexpected(std::string("text")));
    EXPECT_FALSE(error == std::string("text"));
}

TEST(Expected, MoveOnlyValuesAndErrorsMoveOut)
{
    Expected<std::unique_ptr<int>, std::string> owned = std::make_unique<int>(42);
    ASSERT_TRUE(owned);
    // Called on an lvalue, value() leaves the pointer in place; the std::move on the next line is
    // what lets it be taken out.
    EXPECT_EQ(*owned.value(), 42);
    std::unique_ptr<int> taken = std::move(owned).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 42);

    Expected<int, std::unique_ptr<std::string>> refused = Unexpected(std::make_unique<std::string>("why"));
    ASSERT_FALSE(refused);
    std::unique_ptr<std::string> why = std::move(refused).error();
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(*why, "why");

    Expected<std::vector<int>, int> numbers = std::vector<int>{1, 2, 3};
    EXPECT_EQ(numbers->size(), 3u);
    // The fallback is empty, so getting it by mistake would differ from the three numbers.
    EXPECT_EQ(std::move(numbers).value_or(std::vector<int>{}), (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace pegola::core
