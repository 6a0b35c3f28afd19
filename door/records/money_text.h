// An account as the caller sees it: "$" and the amount with thousands commas.
#pragma once

#include <string>
#include <string_view>

namespace pegola::records {

// Works on the account's text form (" 1500" gives "$1,500"); leading blanks dropped, trailing ones kept;
// more than 12 characters give empty text.
std::string money_text(std::string_view account_text);

// The number-to-text form of an account: a blank (or a minus sign) and the whole dollars.
std::string account_text(double account);

} // namespace pegola::records
