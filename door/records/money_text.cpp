/*
 * Turns an account into text in two steps: account_text renders the number, and money_text puts
 * the dollar sign and the commas into such a text.
 */
#include "door/records/money_text.h"

#include <cmath>
#include <cstdio>

#include "door/base/blanks.h"

namespace pegola::records {

std::string money_text(std::string_view text)
{
    text = without_leading_blanks(text);
    const std::size_t n = text.size();
    if (n > 12) return {};
    std::string result = "$";
    // The first group takes what threes leave over: 1234567 has n 7, so 1 stands first and the
    // loop adds ,234 and ,567.
    std::size_t first_group = n % 3 == 0 ? 3 : n % 3;
    // Empty text needs this too, and gives a bare "$".
    if (n <= 3) first_group = n;
    result.append(text.substr(0, first_group));
    for (std::size_t i = first_group; i < n; i += 3) {
        result += ',';
        result.append(text.substr(i, 3));
    }
    return result;
}

std::string account_text(double account)
{
    char digits[64];
    if (std::fabs(account) < 1e15 && account == std::floor(account)) {
        std::snprintf(digits, sizeof digits, "%.0f", std::fabs(account));
    } else {
        // Payouts are whole dollars; anything else came from a hand-edited file and keeps its fraction.
        std::snprintf(digits, sizeof digits, "%.15g", std::fabs(account));
    }
    return std::string(account < 0 ? "-" : " ") + digits;
}

} // namespace pegola::records
