// What a caller's ANSI terminal would show: the bytes the door sent, read into an 80x25 grid.
#pragma once

#include <string>
#include <string_view>

#include "door/terminal/screen_grid.h"

namespace pegola::testing {

using terminal::Attribute;

class CallerScreen {
public:
    // Reads more bytes from the line, continuing any sequence cut at the previous call.
    void feed(std::string_view bytes);

    // The code page 437 bytes of a row, all 80 columns.
    std::string row(int row) const;
    // count bytes from (row, col).
    std::string text(int row, int col, int count) const;
    // The colour as a PC attribute: bold makes the foreground bright.
    Attribute colour(int row, int col) const;
    int cursor_row() const { return grid_.cursor_row; }
    int cursor_col() const { return grid_.cursor_col; }
    // How many times the screen was erased (ESC [ 2 J).
    int clears() const { return clears_; }

private:
    void put(unsigned char glyph);
    void line_feed();
    void control_sequence(std::string_view parameters, char final_byte);

    terminal::ScreenGrid grid_;
    int foreground_ = 7; // ANSI colour numbers 0..7
    int background_ = 0;
    bool bold_ = false;
    bool wrap_pending_ = false;
    enum class State { text, escape, csi } state_ = State::text;
    std::string parameters_;
    int saved_row_ = 1;
    int saved_col_ = 1;
    int clears_ = 0;
};

// The door's colours as the caller's terminal shows them. The caller gets bold black for an empty hole,
// which terminals show as dark grey (8); the sysop's screen has true black there.
namespace shown {
inline const Attribute white_on_blue = Attribute::of(15, 1);
inline const Attribute black_on_blue = Attribute::of(8, 1);
inline const Attribute red_on_blue = Attribute::of(12, 1);
inline const Attribute red = Attribute::of(12, 0);
inline const Attribute white = Attribute::of(15, 0);
inline const Attribute yellow = Attribute::of(14, 0);
inline const Attribute cyan = Attribute::of(11, 0);
} // namespace shown

// The code page 437 bytes of one row of the sysop's screen.
std::string grid_row(const terminal::ScreenGrid& grid, int row);
std::string grid_text(const terminal::ScreenGrid& grid, int row, int col, int count);

} // namespace pegola::testing
