// Blanks at the ends of a text: only the byte 32 counts as one.
#pragma once

#include <string_view>

namespace pegola {

constexpr std::string_view without_leading_blanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

constexpr std::string_view without_trailing_blanks(std::string_view text)
{
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

constexpr std::string_view trimmed(std::string_view text)
{
    return without_trailing_blanks(without_leading_blanks(text));
}

} // namespace pegola
