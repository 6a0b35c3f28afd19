#include "door/line/charset_line.h"

#include <algorithm>

#include "door/line/code_page_437.h"

namespace pegola::line {
namespace {

// Per look for input: a caller typing nothing but UTF-8 must not keep the door in here.
constexpr int kDroppedPerLook = 4096;

} // namespace

CharsetLine::CharsetLine(Line& inner, Charset charset) : LineLayer(inner), charset_(charset) {}

void CharsetLine::line_open(const LineSettings& settings, std::int16_t& irq)
{
    ahead_.reset();
    below().line_open(settings, irq);
}

void CharsetLine::line_purge_input()
{
    ahead_.reset();
    below().line_purge_input();
}

std::int16_t CharsetLine::line_has_input()
{
    if (ahead_) return 1;
    if (charset_ == Charset::cp437) return below().line_has_input();
    for (int dropped = 0; dropped < kDroppedPerLook && below().line_has_input() != 0; ++dropped) {
        const std::uint8_t byte = below().line_read_byte();
        if (byte < 0x80) {
            ahead_ = byte;
            return 1;
        }
    }
    return 0;
}

std::uint8_t CharsetLine::line_read_byte()
{
    if (!ahead_) return below().line_read_byte();
    const std::uint8_t byte = *ahead_;
    ahead_.reset();
    return byte;
}

void CharsetLine::line_send(std::string_view bytes)
{
    if (charset_ == Charset::cp437) {
        below().line_send(bytes);
        return;
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    // Control bytes and escape sequences are all below 0x80: only text is translated, and every sequence
    // passes whole.
    auto at = bytes.begin();
    while (at != bytes.end()) {
        const auto text = std::find_if(at, bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        out.append(at, text);
        if (text == bytes.end()) break;
        out += cp437_to_utf8(static_cast<unsigned char>(*text));
        at = text + 1;
    }
    below().line_send(out);
}

} // namespace pegola::line
