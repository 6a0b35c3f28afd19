// What a terminal shows after the bytes the door sent it, read into a grid of cells. By default the
// terminal is a BBS caller's: 80x25, code page 437 bytes, ANSI as the caller's drivers understand it;
// Options describe others, such as the sysop's UTF-8 terminal emulator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/terminal/screen_grid.h"

namespace pegola::testing {

using terminal::Attribute;

class CallerScreen {
public:
    enum class Encoding {
        cp437, // each byte is one glyph of the PC's character set
        utf8,  // each UTF-8 character is read back to the code page 437 byte it stands for
    };
    struct Options {
        int rows = terminal::screen_rows;
        int cols = terminal::screen_cols;
        Encoding encoding = Encoding::cp437;
        // The ANSI drivers of BBS callers home the cursor on ESC [ 2 J; terminal emulators leave it.
        bool clear_homes_cursor = true;
        // The ANSI drivers of BBS callers drop a sequence they do not know at its first unexpected byte;
        // terminal emulators parse it as ECMA-48 says, taking intermediate bytes (a blank, '!', '*' ...) until
        // a final byte, so that an unfinished sequence swallows the text after it. CAN or SUB cancels it.
        bool unfinished_sequence_swallows_text = false;
    };

    // In a cell that a UTF-8 character without a code page 437 byte was drawn in, or a malformed one.
    // Byte 0 is never read back from UTF-8 otherwise: its glyph is the blank of the space.
    static constexpr std::uint8_t no_cp437_byte = 0x00;

    struct Shown {
        std::uint8_t glyph = ' ';
        // Bold makes the foreground bright, as on a PC; the terminal's default colours count as grey
        // on black here, and the flags below tell them apart from grey and black set on purpose.
        Attribute colour;
        bool drawn = false; // a glyph was put here or the screen was erased over it
        bool default_foreground = true;
        bool default_background = true;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    CallerScreen() : CallerScreen(Options{}) {}
    explicit CallerScreen(const Options& options);

    // Reads more bytes from the line, continuing any sequence (or UTF-8 character) cut at the previous call.
    void feed(std::string_view bytes);

    // The code page 437 bytes of a row, all columns.
    std::string row(int row) const;
    // count bytes from (row, col).
    std::string text(int row, int col, int count) const;
    // The colour as a PC attribute: bold makes the foreground bright.
    Attribute colour(int row, int col) const { return at(row, col).colour; }
    const Shown& at(int row, int col) const { return cells_[index(row, col)]; }
    int rows() const { return options_.rows; }
    int cols() const { return options_.cols; }
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    // How many times the screen was erased (ESC [ 2 J).
    int clears() const { return clears_; }

    // The private modes ESC [ ? 25, ? 7 and ? 1049.
    bool cursor_visible() const { return cursor_visible_; }
    bool autowrap() const { return autowrap_; }
    bool alternate_screen() const { return alternate_screen_; }
    // Whether what is written next would show in the terminal's default colours, not bold.
    bool colours_reset() const { return foreground_ < 0 && background_ < 0 && !bold_; }
    // How many cursor positions were addressed beyond the terminal's size (and clamped to it).
    int positions_outside() const { return positions_outside_; }

private:
    void take(unsigned char byte);
    void take_utf8(unsigned char byte);
    void finish_character();
    void put(std::uint8_t glyph);
    void line_feed();
    void control_sequence(std::string_view parameters, char final_byte);
    std::size_t index(int row, int col) const;
    Shown blank() const;

    Options options_;
    std::vector<Shown> cells_;
    int cursor_row_ = 1;
    int cursor_col_ = 1;
    int foreground_ = -1; // ANSI colour numbers 0..7, 8..15 for the bright ones (90..97); -1 is the default
    int background_ = -1;
    bool bold_ = false;
    bool wrap_pending_ = false;
    enum class State { text, escape, csi } state_ = State::text;
    std::string parameters_;
    std::string character_; // a UTF-8 character begun but not yet complete
    std::size_t character_length_ = 0;
    int saved_row_ = 1;
    int saved_col_ = 1;
    int clears_ = 0;
    bool cursor_visible_ = true;
    bool autowrap_ = true;
    bool alternate_screen_ = false;
    int positions_outside_ = 0;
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
