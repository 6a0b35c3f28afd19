// The sysop's 80x25 text screen as cells: the truth that the host terminal is drawn from.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
    // Compared after every wait; byte for byte, which the cells allow, is many times quicker than cell by cell.
    friend bool operator==(const ScreenGrid& a, const ScreenGrid& b)
    {
        return a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col && a.cursor_visible == b.cursor_visible &&
               std::memcmp(a.cells.data(), b.cells.data(), sizeof a.cells) == 0;
    }
};

static_assert(std::has_unique_object_representations_v<Cell> && sizeof(Cell) == 2,
              "cells compare equal exactly when their bytes do");

} // namespace pegola::terminal
