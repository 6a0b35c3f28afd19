// Letter case as the door knows it: only a to z have capitals; every other byte is itself.
#pragma once

#include <string>
#include <string_view>

namespace pegola {

constexpr char in_capitals(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string in_capitals(std::string_view text)
{
    std::string result(text);
    for (char& c : result) c = in_capitals(c);
    return result;
}

inline bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (in_capitals(a[i]) != in_capitals(b[i])) return false;
    return true;
}

} // namespace pegola
