#include "door/line/clear_home_line.h"

#include "door/base/control_sequence.h"

namespace pegola::line {
namespace {

constexpr char kEsc = '\x1b';

} // namespace

ClearHomeLine::ClearHomeLine(Line& inner, HomeAfterClear home) : LineLayer(inner), home_(home) {}

void ClearHomeLine::line_open(const LineSettings& settings, std::int16_t& irq)
{
    escape_ = Escape::none;
    parameters_ = Parameters::none;
    below().line_open(settings, irq);
}

void ClearHomeLine::line_send(std::string_view bytes)
{
    if (home_ == HomeAfterClear::no) {
        below().line_send(bytes);
        return;
    }
    // Runs of bytes pass on as they came; only a completed ESC [ 2 J cuts them, to put the home after it.
    std::size_t unsent = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        const auto byte = static_cast<unsigned char>(c);
        // A byte of the upper half cannot belong to a sequence the door sends: it is text, and ends any sequence.
        if (byte >= 0x80) {
            escape_ = Escape::none;
            continue;
        }
        switch (escape_) {
        case Escape::none:
            if (c == kEsc) escape_ = Escape::escape;
            break;
        case Escape::escape:
            if (c == '[') {
                escape_ = Escape::control_sequence;
                parameters_ = Parameters::none;
            } else if (c != kEsc) {
                escape_ = Escape::none;
            }
            break;
        case Escape::control_sequence:
            if (is_final_byte(byte)) {
                if (c == 'J' && parameters_ == Parameters::two) {
                    below().line_send(bytes.substr(unsent, at + 1 - unsent));
                    below().line_send("\x1b[H");
                    unsent = at + 1;
                }
                escape_ = Escape::none;
            } else if (byte >= 0x20) {
                parameters_ = parameters_ == Parameters::none && c == '2' ? Parameters::two : Parameters::other;
            }
            break;
        }
    }
    if (unsent < bytes.size() || bytes.empty()) below().line_send(bytes.substr(unsent));
}

} // namespace pegola::line
