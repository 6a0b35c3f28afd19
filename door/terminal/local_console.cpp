/*
 * Keeps an in-memory character screen and the queue of keys typed at it. Plain text goes in
 * through write, which draws each byte as a glyph. write_raw first runs bytes through a small
 * state machine that acts on control characters and escape sequences, and hands the rest to the
 * same put_glyph. Both paths share the cursor, the colour and the pending-wrap flag, so they can
 * be mixed. Rows and columns count from 1, while the cells array is indexed from 0. Scrolling and
 * clearing stay within rows top_ to bottom_.
 */
#include "door/terminal/local_console.h"

#include <algorithm>
#include <vector>

#include "door/base/control_sequence.h"
#include "door/terminal/key_decoder.h"

namespace pegola::terminal {

namespace {

// Splits on semicolons and never returns an empty list, so callers may read element 0 unchecked.
// An omitted number becomes 0: ";5" gives 0 and 5. Bytes that are neither digits nor semicolons
// are skipped, and the cap at 9999 keeps a long run of digits from overflowing the int.
std::vector<int> numbers_of(std::string_view parameters)
{
    std::vector<int> numbers{0};
    for (char c : parameters) {
        if (c == ';') numbers.push_back(0);
        else if (c >= '0' && c <= '9') numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
    }
    return numbers;
}

// ANSI colour order (red before blue) to the PC's (blue before red).
int pc_colour(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

} // namespace

void LocalConsole::put_glyph(unsigned char glyph)
{
    if (wrap_pending_) new_line();
    grid_.at(grid_.cursor_row, grid_.cursor_col) = Cell{glyph, colour_};
    // After the last column the cursor rests there; the wrap comes with the next glyph, so a
    // full-width row followed by a line break does not leave an empty row behind.
    if (grid_.cursor_col == screen_cols) wrap_pending_ = true;
    else ++grid_.cursor_col;
}

void LocalConsole::write(std::string_view text)
{
    for (unsigned char c : text) put_glyph(c);
}

// A cursor at or below bottom_ scrolls the area and lands on bottom_, so text started on a row
// beneath the area continues inside it.
void LocalConsole::new_line()
{
    wrap_pending_ = false;
    grid_.cursor_col = 1;
    if (grid_.cursor_row >= bottom_) {
        scroll_up();
        grid_.cursor_row = bottom_;
    } else {
        ++grid_.cursor_row;
    }
}

void LocalConsole::scroll_up()
{
    // The array index is one less than the row number, so cells[row] is the row below. With an
    // area of 1 to 24, rows 2 to 24 move up one and row 24 is then blanked.
    for (int row = top_; row < bottom_; ++row) grid_.cells[row - 1] = grid_.cells[row];
    for (auto& cell : grid_.cells[bottom_ - 1]) cell = Cell{' ', colour_};
}

// Limited by the screen, not the text area, so rows outside the area can be reached for drawing.
void LocalConsole::move_cursor(int row, int col)
{
    wrap_pending_ = false;
    grid_.cursor_row = std::clamp(row, 1, screen_rows);
    grid_.cursor_col = std::clamp(col, 1, screen_cols);
}

void LocalConsole::set_text_area(int top, int bottom)
{
    top_ = std::clamp(top, 1, screen_rows);
    // Clamping against top_ keeps at least one row in the area.
    bottom_ = std::clamp(bottom, top_, screen_rows);
    if (grid_.cursor_row > bottom_) grid_.cursor_row = bottom_;
    if (grid_.cursor_row < top_) grid_.cursor_row = top_;
}

void LocalConsole::clear_text_area()
{
    for (int row = top_; row <= bottom_; ++row)
        for (auto& cell : grid_.cells[row - 1]) cell = Cell{' ', colour_};
    grid_.cursor_row = top_;
    grid_.cursor_col = 1;
    wrap_pending_ = false;
}

// With nothing queued this returns an empty string.
std::string LocalConsole::take_key()
{
    std::size_t length = (keys_.size() >= 2 && keys_[0] == '\0') ? 2 : 1;
    std::string key = keys_.substr(0, length);
    keys_.erase(0, length);
    return key;
}

// Walks key by key from the front and leaves the other keys in their order.
bool LocalConsole::take_sysop_key()
{
    for (std::size_t i = 0; i + 1 < keys_.size(); ++i) {
        if (keys_[i] != '\0') continue;
        if (keys_.compare(i, 2, door_key(ScanCode::f10)) == 0) {
            keys_.erase(i, 2);
            return true;
        }
        ++i; // skip the scan code of another key
    }
    return false;
}

void LocalConsole::write_raw(std::string_view bytes)
{
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        switch (raw_state_) {
        case RawState::text:
            if (c == 0x1B) raw_state_ = RawState::escape;
            else if (c == '\r') {
                grid_.cursor_col = 1;
                wrap_pending_ = false;
            } else if (c == '\n') {
                // A line feed keeps its column, unlike new_line, which returns to column 1.
                int col = grid_.cursor_col;
                new_line();
                grid_.cursor_col = col;
            } else if (c == '\b') grid_.cursor_col = std::max(1, grid_.cursor_col - 1);
            else if (c == '\t') grid_.cursor_col = std::min(screen_cols, (grid_.cursor_col + 8) / 8 * 8 + 1);
            else if (c == 0x07) {
            } else put_glyph(c);
            break;
        case RawState::escape:
            if (c == '[') {
                raw_state_ = RawState::csi;
                raw_parameters_.clear();
            } else {
                raw_state_ = RawState::text;
            }
            break;
        case RawState::csi:
            if (is_final_byte(c)) {
                raw_state_ = RawState::text;
                interpret_escape(raw_parameters_, static_cast<char>(c));
            } else if (raw_parameters_.size() < 64) {
                raw_parameters_ += static_cast<char>(c);
            }
            break;
        }
    }
}

void LocalConsole::interpret_escape(std::string_view parameters, char final_byte)
{
    std::vector<int> n = numbers_of(parameters);
    int first = n[0];
    // A colour change does not move the cursor, so a wrap still owed after column 80 must survive
    // it.
    if (final_byte != 'm') wrap_pending_ = false;
    // A missing or zero count moves by one.
    int count = std::max(first, 1);
    switch (final_byte) {
    case 'H':
    case 'f': {
        int row = std::max(first, 1);
        int col = n.size() > 1 ? std::max(n[1], 1) : 1;
        // Rows are relative to the text area: with top_ at 3, row 1 lands on screen row 3.
        grid_.cursor_row = std::clamp(top_ + row - 1, top_, bottom_);
        grid_.cursor_col = std::clamp(col, 1, screen_cols);
        break;
    }
    case 'A': grid_.cursor_row = std::max(top_, grid_.cursor_row - count); break;
    case 'B': grid_.cursor_row = std::min(bottom_, grid_.cursor_row + count); break;
    case 'C': grid_.cursor_col = std::min(screen_cols, grid_.cursor_col + count); break;
    case 'D': grid_.cursor_col = std::max(1, grid_.cursor_col - count); break;
    case 'J':
        if (first == 2) clear_text_area();
        break;
    case 'K':
        for (int col = std::min(grid_.cursor_col, screen_cols); col <= screen_cols; ++col)
            grid_.at(grid_.cursor_row, col) = Cell{' ', colour_};
        break;
    case 's':
        saved_row_ = grid_.cursor_row;
        saved_col_ = grid_.cursor_col;
        break;
    case 'u':
        // The area may have changed since the position was saved, so the row is clamped again.
        grid_.cursor_row = std::clamp(saved_row_, top_, bottom_);
        grid_.cursor_col = saved_col_;
        break;
    case 'm':
        // Codes apply in turn, each building on the colour left by the one before. From 7 on 0,
        // "1;31" gives 15, then keeps the bright bit and takes red, 4, for 12.
        for (int code : n) {
            int foreground = colour_.foreground();
            int background = colour_.background();
            if (code == 0) {
                foreground = 7;
                background = 0;
            } else if (code == 1) foreground |= 8;
            else if (code == 22) foreground &= 7;
            else if (code >= 30 && code <= 37) foreground = (foreground & 8) | pc_colour(code - 30);
            else if (code >= 40 && code <= 47) background = pc_colour(code - 40);
            colour_ = Attribute::of(foreground, background);
        }
        break;
    default: break;
    }
}

} // namespace pegola::terminal
