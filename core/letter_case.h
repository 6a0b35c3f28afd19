// Letter case as DOS knew it: only a to z have capitals; every other byte is itself.
#pragma once

#include <string_view>

namespace pegola::core {

constexpr char in_capitals(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (in_capitals(a[i]) != in_capitals(b[i])) return false;
    return true;
}

} // namespace pegola::core
