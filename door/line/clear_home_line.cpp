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
    // Every byte the caller is sent passes here, so the walk is kept short: the state stays in locals, text is
    // skipped up to the next ESC at once (nothing else begins a sequence), and a sequence's parameter and
    // intermediate bytes are passed over up to the byte that ends it, then judged as a whole.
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
        if (escape == Escape::escape) {
            const char c = data[at];
            // A byte of the upper half cannot belong to a sequence the door sends: it is text, and ends any sequence.
            if (static_cast<unsigned char>(c) >= 0x80 || (c != '[' && c != kEsc)) {
                escape = Escape::none;
            } else if (c == '[') {
                escape = Escape::control_sequence;
                parameters = Parameters::none;
            }
            continue;
        }
        std::size_t end = at;
        while (end < size && static_cast<unsigned char>(data[end]) < 0x40) ++end;
        parameters = with_parameters(parameters, bytes.substr(at, end - at));
        if (end == size) break;
        at = end;
        const auto byte = static_cast<unsigned char>(data[at]);
        if (is_final_byte(byte)) {
            if (byte == 'J' && parameters == Parameters::two) {
                below().line_send(bytes.substr(unsent, at + 1 - unsent));
                below().line_send("\x1b[H");
                unsent = at + 1;
            }
            escape = Escape::none;
        } else if (byte >= 0x80) {
            escape = Escape::none;
        } else {
            parameters = Parameters::other; // DEL, a byte of the parameters that is not "2"
        }
    }
    escape_ = escape;
    parameters_ = parameters;
    if (unsent < size || bytes.empty()) below().line_send(bytes.substr(unsent));
}

ClearHomeLine::Parameters ClearHomeLine::with_parameters(Parameters so_far, std::string_view more)
{
    for (const char c : more) {
        // A control byte inside a sequence counts for nothing.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        if (so_far != Parameters::none || c != '2') return Parameters::other;
        so_far = Parameters::two;
    }
    return so_far;
}

} // namespace pegola::line
