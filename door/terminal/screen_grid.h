// The sysop's 80x25 text screen as cells: the truth that the host terminal is drawn from.
#pragma once

#include <array>
#include <cstdint>

namespace pegola::terminal {

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;

// A colour attribute as on a PC text screen: foreground 0..15 in the low nibble, background 0..7 above it.
struct Attribute {
    std::uint8_t value = 0x07;
    int foreground() const { return value & 0x0F; }
    int background() const { return (value >> 4) & 0x07; }
    static Attribute of(int foreground, int background)
    {
        return Attribute{static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4))};
    }
    friend bool operator==(Attribute, Attribute) = default;
};

struct Cell {
    std::uint8_t glyph = ' '; // a code page 437 byte
    Attribute attribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// Rows and columns count from 1, as in the ANSI cursor-position sequence.
struct ScreenGrid {
    std::array<std::array<Cell, screen_cols>, screen_rows> cells{};
    int cursor_row = 1;
    int cursor_col = 1;
    bool cursor_visible = true;

    Cell& at(int row, int col) { return cells[row - 1][col - 1]; }
    const Cell& at(int row, int col) const { return cells[row - 1][col - 1]; }
    friend bool operator==(const ScreenGrid&, const ScreenGrid&) = default;
};

} // namespace pegola::terminal
