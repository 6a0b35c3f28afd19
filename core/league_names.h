// The names a league carries between boards (the league's, a board's, a player's), as the sysop's tool
// reads them from reports and the setup program takes them from the sysop.
#pragma once

#include <cstddef>
#include <string_view>

namespace pegola::core {

inline constexpr std::size_t league_name_limit = 64;

// 1 to 64 bytes, every one printable in code page 437 (no control byte, which a bulletin would act on,
// no DEL), and not only blanks.
constexpr bool printable_league_name(std::string_view name)
{
    if (name.empty() || name.size() > league_name_limit) return false;
    bool any_letter = false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte != ' ') any_letter = true;
    }
    return any_letter;
}

} // namespace pegola::core
