#include "door/line/clear_home_line.h"

#include <cstring>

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
    // Every byte the caller is sent passes here: the state is kept in locals through the loop (where it stays in
    // registers), and text is skipped up to the next ESC at once, since nothing else can begin a sequence.
    Escape escape = escape_;
    Parameters parameters = parameters_;
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    // Runs of bytes pass on as they came; only a completed ESC [ 2 J cuts them, to put the home after it.
    std::size_t unsent = 0;
    for (std::size_t at = 0; at < size; ++at) {
        if (escape == Escape::none) {
            const void* found = std::memchr(data + at, kEsc, size - at);
            if (found == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            escape = Escape::escape;
            continue;
        }
        const char c = data[at];
        const auto byte = static_cast<unsigned char>(c);
        // A byte of the upper half cannot belong to a sequence the door sends: it is text, and ends any sequence.
        if (byte >= 0x80) {
            escape = Escape::none;
        } else if (escape == Escape::escape) {
            if (c == '[') {
                escape = Escape::control_sequence;
                parameters = Parameters::none;
            } else if (c != kEsc) {
                escape = Escape::none;
            }
        } else if (is_final_byte(byte)) {
            if (c == 'J' && parameters == Parameters::two) {
                below().line_send(bytes.substr(unsent, at + 1 - unsent));
                below().line_send("\x1b[H");
                unsent = at + 1;
            }
            escape = Escape::none;
        } else if (byte >= 0x20) {
            parameters = parameters == Parameters::none && c == '2' ? Parameters::two : Parameters::other;
        }
    }
    escape_ = escape;
    parameters_ = parameters;
    if (unsent < size || bytes.empty()) below().line_send(bytes.substr(unsent));
}

} // namespace pegola::line
