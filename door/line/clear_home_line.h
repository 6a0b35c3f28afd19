// A cursor home after every screen clear, as a layer over any line: terminals of today leave the cursor
// where it was on ESC [ 2 J, while the ANSI drivers of BBS callers home it (and so see no change).
#pragma once

#include "door/line/line_layer.h"

#include <cstdint>
#include <string_view>

namespace pegola::line {

enum class HomeAfterClear { no, yes };

// With yes, each ESC [ 2 J sent is followed by ESC [ H, even when the sequence comes in pieces over several
// sends; every other byte passes as it is. With no, every byte passes as it is. Input passes untouched.
class ClearHomeLine final : public LineLayer {
public:
    // The inner line is not owned and must outlive this one.
    explicit ClearHomeLine(Line& inner, HomeAfterClear home = HomeAfterClear::yes);

    void set_home(HomeAfterClear home) { home_ = home; }
    HomeAfterClear home() const { return home_; }

    void line_open(const LineSettings& settings, std::int16_t& irq) override;
    void line_send(std::string_view bytes) override;

private:
    // Where the bytes sent stand; kept from one send to the next, since a sequence may be sent in pieces.
    enum class Escape { none, escape, control_sequence };

    HomeAfterClear home_;
    Escape escape_ = Escape::none;
    // The parameters of the control sequence under way, as far as they matter: "2" for ESC [ 2 J, or others.
    enum class Parameters { none, two, other };
    Parameters parameters_ = Parameters::none;
    // The parameters after more of their bytes (parameter and intermediate bytes, and control bytes, which count
    // for nothing): "2" alone is two, anything else other.
    static Parameters with_parameters(Parameters so_far, std::string_view more);
};

} // namespace pegola::line
