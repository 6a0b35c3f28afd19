// A FidoNet technology address, zone:net/node or zone:net/node.point, as the boards' mailers name each
// other; the league and its setup step both read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pegola::core {

struct FtnAddress {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint16_t point = 0;

    friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
    friend auto operator<=>(const FtnAddress&, const FtnAddress&) = default;
};

// "1:2/3" or "1:2/3.4", decimal, zone at least 1, each part at most 65535, nothing else (no domain, no
// blanks, no leading zeros but a lone 0, no point 0); nullopt otherwise.
std::optional<FtnAddress> parse_ftn_address(std::string_view text);

// The address as parse_ftn_address reads it; point 0 is left out.
std::string ftn_address_text(const FtnAddress& address);

} // namespace pegola::core
