#include "door/line/charset_line.h"

#include "door/base/control_sequence.h"
#include "door/line/code_page_437.h"

namespace pegola::line {
namespace {

constexpr char kEsc = '\x1b';
// Longer parameters than ESC [ 2 J's are of no interest; keeping no more bounds what a sequence can cost.
constexpr std::size_t kParametersKept = 4;
// Per look for input: a caller typing nothing but UTF-8 must not keep the door in here.
constexpr int kDroppedPerLook = 4096;

} // namespace

CharsetLine::CharsetLine(Line& inner, Charset charset) : LineLayer(inner), charset_(charset) {}

void CharsetLine::line_open(const LineSettings& settings, std::int16_t& irq)
{
    escape_ = Escape::none;
    parameters_.clear();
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
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // A byte of the upper half cannot belong to a sequence the door sends: it is text, and ends any sequence.
        if (byte >= 0x80) {
            escape_ = Escape::none;
            out += cp437_to_utf8(byte);
            continue;
        }
        out.push_back(c);
        switch (escape_) {
        case Escape::none:
            if (c == kEsc) escape_ = Escape::escape;
            break;
        case Escape::escape:
            if (c == '[') {
                escape_ = Escape::control_sequence;
                parameters_.clear();
            } else if (c != kEsc) {
                escape_ = Escape::none;
            }
            break;
        case Escape::control_sequence:
            if (is_final_byte(byte)) {
                if (c == 'J' && parameters_ == "2") out += "\x1b[H";
                escape_ = Escape::none;
            } else if (byte >= 0x20 && parameters_.size() < kParametersKept) {
                parameters_.push_back(c);
            }
            break;
        }
    }
    below().line_send(out);
}

} // namespace pegola::line
