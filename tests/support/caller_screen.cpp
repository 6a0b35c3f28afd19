#include "tests/support/caller_screen.h"

#include <algorithm>
#include <vector>

namespace pegola::testing {

namespace {

int ansi_to_pc(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

} // namespace

void CallerScreen::feed(std::string_view bytes)
{
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        switch (state_) {
        case State::text:
            if (c == 0x1B) state_ = State::escape;
            else if (c == '\r') {
                grid_.cursor_col = 1;
                wrap_pending_ = false;
            } else if (c == '\n') line_feed();
            else if (c == '\b') grid_.cursor_col = std::max(1, grid_.cursor_col - 1);
            else if (c == 0x07) {
            } else put(c);
            break;
        case State::escape:
            if (c == '[') {
                state_ = State::csi;
                parameters_.clear();
            } else state_ = State::text;
            break;
        case State::csi:
            if (c >= 0x40 && c <= 0x7E) {
                state_ = State::text;
                control_sequence(parameters_, static_cast<char>(c));
            } else if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
                parameters_ += static_cast<char>(c);
            } else {
                // Like the ANSI drivers of BBS callers, an unknown sequence (the RIP query among them)
                // is dropped at its first unexpected byte.
                state_ = State::text;
            }
            break;
        }
    }
}

void CallerScreen::put(unsigned char glyph)
{
    if (wrap_pending_) {
        grid_.cursor_col = 1;
        line_feed();
    }
    int pc_foreground = ansi_to_pc(foreground_) | (bold_ ? 8 : 0);
    grid_.at(grid_.cursor_row, grid_.cursor_col) =
        terminal::Cell{glyph, Attribute::of(pc_foreground, ansi_to_pc(background_))};
    if (grid_.cursor_col == terminal::screen_cols) wrap_pending_ = true;
    else ++grid_.cursor_col;
}

void CallerScreen::line_feed()
{
    wrap_pending_ = false;
    if (grid_.cursor_row < terminal::screen_rows) {
        ++grid_.cursor_row;
        return;
    }
    for (int row = 1; row < terminal::screen_rows; ++row) grid_.cells[row - 1] = grid_.cells[row];
    for (auto& cell : grid_.cells[terminal::screen_rows - 1]) cell = terminal::Cell{};
}

void CallerScreen::control_sequence(std::string_view parameters, char final_byte)
{
    std::vector<int> n{0};
    for (char c : parameters) {
        if (c == ';') n.push_back(0);
        else if (c >= '0' && c <= '9') n.back() = n.back() * 10 + (c - '0');
    }
    int count = std::max(n[0], 1);
    if (final_byte != 'm') wrap_pending_ = false;
    switch (final_byte) {
    case 'H':
    case 'f':
        grid_.cursor_row = std::clamp(std::max(n[0], 1), 1, terminal::screen_rows);
        grid_.cursor_col = std::clamp(n.size() > 1 ? std::max(n[1], 1) : 1, 1, terminal::screen_cols);
        break;
    case 'A': grid_.cursor_row = std::max(1, grid_.cursor_row - count); break;
    case 'B': grid_.cursor_row = std::min(terminal::screen_rows, grid_.cursor_row + count); break;
    case 'C': grid_.cursor_col = std::min(terminal::screen_cols, grid_.cursor_col + count); break;
    case 'D': grid_.cursor_col = std::max(1, grid_.cursor_col - count); break;
    case 'J':
        if (n[0] == 2) {
            // As on the ANSI terminals of BBS callers, erasing the display also homes the cursor.
            ++clears_;
            grid_.cursor_row = 1;
            grid_.cursor_col = 1;
            for (auto& row : grid_.cells)
                for (auto& cell : row)
                    cell = terminal::Cell{' ', Attribute::of(ansi_to_pc(foreground_), ansi_to_pc(background_))};
        }
        break;
    case 'K':
        for (int col = grid_.cursor_col; col <= terminal::screen_cols; ++col)
            grid_.at(grid_.cursor_row, col) = terminal::Cell{};
        break;
    case 's':
        saved_row_ = grid_.cursor_row;
        saved_col_ = grid_.cursor_col;
        break;
    case 'u':
        grid_.cursor_row = saved_row_;
        grid_.cursor_col = saved_col_;
        break;
    case 'm':
        for (int code : n) {
            if (code == 0) {
                foreground_ = 7;
                background_ = 0;
                bold_ = false;
            } else if (code == 1) bold_ = true;
            else if (code == 22) bold_ = false;
            else if (code >= 30 && code <= 37) foreground_ = code - 30;
            else if (code >= 40 && code <= 47) background_ = code - 40;
        }
        break;
    default: break;
    }
}

std::string CallerScreen::row(int row) const { return grid_row(grid_, row); }

std::string CallerScreen::text(int row, int col, int count) const { return grid_text(grid_, row, col, count); }

Attribute CallerScreen::colour(int row, int col) const { return grid_.at(row, col).attribute; }

std::string grid_row(const terminal::ScreenGrid& grid, int row)
{
    return grid_text(grid, row, 1, terminal::screen_cols);
}

std::string grid_text(const terminal::ScreenGrid& grid, int row, int col, int count)
{
    std::string text;
    for (int c = col; c < col + count && c <= terminal::screen_cols; ++c)
        text += static_cast<char>(grid.at(row, c).glyph);
    return text;
}

} // namespace pegola::testing
