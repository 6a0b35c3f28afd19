/*
 * Checks how an account's text turns into a dollar amount. Leading blanks go, commas are set after
 * every three characters counted from the right, and more than twelve remaining characters give an
 * empty string. The last test runs numbers through account_text first, as that form is what
 * money_text takes.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/records/money_text.h"

namespace pegola::records {
namespace {

struct MoneyCase {
    std::string input;
    std::string expected;
};

TEST(MoneyText, GroupsByThreesFromTheRight)
{
    const MoneyCase cases[] = {
        {"", "$"},
        {" 0", "$0"},
        {" 999", "$999"},
        {" 1000", "$1,000"},
        {" 12345", "$12,345"},
        {" 123456", "$123,456"},
        {" 1234567", "$1,234,567"},
        {" 123456789012", "$123,456,789,012"},
        {" 1234567890123", ""},
        {"12345678901234567", ""},
        // No leading blank: the text is still grouped as it stands.
        {"1000", "$1,000"},
        // A minus sign counts like a digit.
        {"-20", "$-20"},
        {"-1000", "$-1,000"},
        {"-99999999999", "$-99,999,999,999"},
        {"-999999999999", ""},
    };
    for (const MoneyCase& c : cases) EXPECT_EQ(money_text(c.input), c.expected) << "input \"" << c.input << "\"";
}

TEST(MoneyText, LeadingBlanksAreDroppedAndTrailingBlanksCountAsCharacters)
{
    // Worked through for " 1500 ": without the leading blank, five characters remain, "1500 ". The
    // last three are "00 ", so the comma falls after "15" and the result is "$15,00 ".
    const MoneyCase cases[] = {
        {"   ", "$"},           {"     1500", "$1,500"}, {" 12 ", "$12 "},
        {" 1500 ", "$15,00 "},  {" 100  ", "$10,0  "},   {" 12345678901 ", "$123,456,789,01 "},
        {" 123456789012 ", ""}, {" 1 2", "$1 2"},        {" 1 234", "$1 ,234"},
    };
    for (const MoneyCase& c : cases) EXPECT_EQ(money_text(c.input), c.expected) << "input \"" << c.input << "\"";
}

TEST(MoneyText, AnAccountIsShownThroughItsTextForm)
{
    struct AccountCase {
        double account;
        std::string text;
        std::string money;
    };
    const AccountCase cases[] = {
        {0, " 0", "$0"},
        {10, " 10", "$10"},
        {1500, " 1500", "$1,500"},
        {-20, "-20", "$-20"},
        {999999999999, " 999999999999", "$999,999,999,999"},
        // Thirteen characters with its blank: too wide for the field, so nothing is shown.
        {1000000000000, " 1000000000000", ""},
    };
    for (const AccountCase& c : cases) {
        // A number that is not negative gets a blank where the minus sign would stand, as in " 10"
        // against "-20"; money_text then drops that blank.
        EXPECT_EQ(account_text(c.account), c.text) << c.account;
        EXPECT_EQ(money_text(account_text(c.account)), c.money) << c.account;
    }
}

} // namespace
} // namespace pegola::records
