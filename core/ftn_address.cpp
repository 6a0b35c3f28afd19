/*
 * Reads an address from left to right, each part and separator cut from the front of one shared
 * view, and writes it back in the one form the reader accepts.
 */
#include "core/ftn_address.h"

namespace pegola::core {

namespace {

// One decimal part up to the next stop character; advances text past it.
std::optional<std::uint16_t> take_part(std::string_view& text, char stop)
{
    std::size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
    // Five digits hold 65535 and keep value at 99999 or less, so it cannot overflow before the
    // range check. "0" passes, "03" does not.
    if (length == 0 || length > 5 || (length > 1 && text[0] == '0')) return std::nullopt;
    // The stop character is only checked here and stays in text for take_stop.
    if (length < text.size() && text[length] != stop) return std::nullopt;
    unsigned long value = 0;
    for (std::size_t i = 0; i < length; ++i) value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    if (value > 65535) return std::nullopt;
    text.remove_prefix(length);
    return static_cast<std::uint16_t>(value);
}

bool take_stop(std::string_view& text, char stop)
{
    if (text.empty() || text[0] != stop) return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

std::optional<FtnAddress> parse_ftn_address(std::string_view text)
{
    FtnAddress address;
    auto zone = take_part(text, ':');
    if (!zone || *zone == 0 || !take_stop(text, ':')) return std::nullopt;
    auto net = take_part(text, '/');
    if (!net || !take_stop(text, '/')) return std::nullopt;
    auto node = take_part(text, '.');
    if (!node) return std::nullopt;
    address = FtnAddress{*zone, *net, *node, 0};
    // "1:2/3" ends here with point 0; "1:2/3.4" still has ".4" left.
    if (text.empty()) return address;
    if (!take_stop(text, '.')) return std::nullopt;
    // Nothing may follow a point. A NUL byte in the text would pass as the stop, but it stays in
    // text and the test below refuses it.
    auto point = take_part(text, '\0');
    // Point 0 is the node itself, written without one: one address, one text.
    if (!point || *point == 0 || !text.empty()) return std::nullopt;
    address.point = *point;
    return address;
}

std::string ftn_address_text(const FtnAddress& address)
{
    std::string text =
        std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" + std::to_string(address.node);
    if (address.point != 0) text += "." + std::to_string(address.point);
    return text;
}

} // namespace pegola::core
