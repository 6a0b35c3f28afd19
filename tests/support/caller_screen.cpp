/*
 * Turns a stream of terminal bytes into a grid of cells that can be read back by row and column.
 * feed hands each byte to take_utf8 or take; glyphs end in put, which draws at the cursor, while
 * the bytes after ESC [ gather in parameters_ until a final byte passes them to control_sequence.
 * The parser state, a half-read character, the cursor and the colours are all members, so input
 * may be cut anywhere between two calls. Rows and columns count from 1, and index turns them into
 * a place in cells_.
 */
#include "tests/support/caller_screen.h"

#include <algorithm>
#include <stdexcept>

#include "door/line/code_page_437.h"

namespace pegola::testing {

namespace {

// ANSI colour numbers swap blue with red and cyan with yellow against the PC's order.
int ansi_to_pc(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8); }

constexpr int default_foreground = 7;
constexpr int default_background = 0;

} // namespace

// The cells are sized before the body can reject bad options, so std::max keeps a zero or negative
// size from becoming a huge unsigned count.
CallerScreen::CallerScreen(const Options& options)
    : options_(options), cells_(static_cast<std::size_t>(std::max(options.rows, 1) * std::max(options.cols, 1)))
{
    if (options.rows < 1 || options.cols < 1) throw std::invalid_argument("a screen needs a row and a column");
}

void CallerScreen::feed(std::string_view bytes)
{
    for (char byte : bytes) {
        auto c = static_cast<unsigned char>(byte);
        // Chosen anew for each byte: once an ESC has left the text state, the rest of the sequence
        // goes to take as plain bytes, and decoding resumes after its end.
        if (options_.encoding == Encoding::utf8 && state_ == State::text) take_utf8(c);
        else take(c);
    }
}

namespace {

constexpr unsigned char can = 0x18;
constexpr unsigned char sub = 0x1A;
constexpr std::string_view intermediate_bytes = " !\"#$%&'()*+,-./";

} // namespace

void CallerScreen::take(unsigned char c)
{
    switch (state_) {
    case State::text:
        if (c == 0x1B) state_ = State::escape;
        else if (c == '\r') {
            cursor_col_ = 1;
            // Without this, a glyph following a lone carriage return after a full row would still
            // wrap and land one row lower.
            wrap_pending_ = false;
        } else if (c == '\n') line_feed();
        else if (c == '\b') cursor_col_ = std::max(1, cursor_col_ - 1);
        else if (c == 0x07 || c == can || c == sub) {
        } else put(c);
        break;
    case State::escape:
        // Only ESC [ is followed further; any other byte after ESC is dropped together with it.
        if (c == '[') {
            state_ = State::csi;
            // A sequence that was cancelled or dropped leaves its parameters behind, so they are
            // cleared at the start of the next one.
            parameters_.clear();
        } else state_ = State::text;
        break;
    case State::csi:
        if (c >= 0x40 && c <= 0x7E) {
            state_ = State::text;
            // With an intermediate byte, it is no sequence this terminal knows: it ends here, doing nothing.
            if (parameters_.find_first_of(intermediate_bytes) == std::string::npos)
                control_sequence(parameters_, static_cast<char>(c));
        } else if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
            parameters_ += static_cast<char>(c);
        } else if (c == can || c == sub) {
            state_ = State::text;
        } else if (options_.unfinished_sequence_swallows_text) {
            if (c == 0x1B) state_ = State::escape;
            else if (c == '\r' || c == '\n' || c == '\b') {
                // Carried out as they come, the sequence going on after them.
                state_ = State::text;
                // take acts on the control byte only in the text state, hence the switch there and
                // back; parameters_ is untouched meanwhile.
                take(c);
                state_ = State::csi;
            } else if (c >= 0x20 && c <= 0x3F) {
                // Kept so that the check at the final byte finds the intermediate ones: ESC [ ! P
                // stores "!" and then does nothing at P.
                parameters_ += static_cast<char>(c);
            }
        } else {
            // Like the ANSI drivers of BBS callers, an unknown sequence (the RIP query among them)
            // is dropped at its first unexpected byte.
            state_ = State::text;
        }
        break;
    }
}

void CallerScreen::take_utf8(unsigned char c)
{
    if (!character_.empty()) {
        if ((c & 0xC0) == 0x80) {
            character_ += static_cast<char>(c);
            // E2 96 91 sets a length of 3, so the character is finished when its third byte
            // arrives.
            if (character_.size() == character_length_) finish_character();
            return;
        }
        // A character cut short shows as a replacement, as on a terminal emulator.
        character_.clear();
        // The byte that broke off the character is not consumed here; it goes on to the tests
        // below and is handled in its own right.
        put(no_cp437_byte);
    }
    // C0 and C1 could begin only overlong forms and F5 upwards only values beyond Unicode, so they
    // fall to the next branch and show one marker each.
    if (c >= 0xC2 && c <= 0xF4) {
        character_.assign(1, static_cast<char>(c));
        character_length_ = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    } else if (c >= 0x80) {
        put(no_cp437_byte); // a stray continuation byte or one that never begins a character
    } else if (c >= 0x20 && c < 0x7F) {
        put(c);
    } else if (c == 0x1B || c == '\r' || c == '\n' || c == '\b') {
        // An ESC moves take to the escape state, after which feed stops sending bytes here.
        take(c);
    }
    // Other control bytes are not glyphs on a terminal emulator: they show nothing.
}

void CallerScreen::finish_character()
{
    const auto glyph = line::utf8_to_cp437(character_);
    character_.clear();
    put(glyph.value_or(no_cp437_byte));
}

std::size_t CallerScreen::index(int row, int col) const
{
    if (row < 1 || row > options_.rows || col < 1 || col > options_.cols)
        throw std::out_of_range("no cell at " + std::to_string(row) + "," + std::to_string(col));
    // Cells lie row after row: with 80 columns, (2, 3) is 1 * 80 + 3 - 1 = 82.
    return static_cast<std::size_t>((row - 1) * options_.cols + col - 1);
}

// The blank that ESC [ 2 J fills with and the base of each cell put draws, so both are marked as
// drawn. Bright colours from codes 90 to 97 hold the 8 bit in foreground_ and stay bright here.
CallerScreen::Shown CallerScreen::blank() const
{
    // Erased cells take the colours without bold, as the ANSI drivers do.
    return Shown{' ',
                 Attribute::of(ansi_to_pc(foreground_ < 0 ? default_foreground : foreground_),
                               ansi_to_pc(background_ < 0 ? default_background : background_)),
                 true, foreground_ < 0, background_ < 0};
}

void CallerScreen::put(std::uint8_t glyph)
{
    // A glyph in the last column leaves the cursor there, and the wrap happens only when another
    // glyph follows. A row filled exactly to its end thus does not scroll the screen by itself.
    if (wrap_pending_) {
        cursor_col_ = 1;
        line_feed();
    }
    Shown shown = blank();
    shown.glyph = glyph;
    // Bold adds 8 to the PC number: ANSI 34 is stored as 4, becomes PC blue 1 and shows as 9. A
    // colour that is already bright does not change.
    if (bold_) shown.colour = Attribute::of(shown.colour.foreground() | 8, shown.colour.background());
    cells_[index(cursor_row_, cursor_col_)] = shown;
    if (cursor_col_ < options_.cols) ++cursor_col_;
    // Without autowrap the cursor stays in the last column and the next glyph overwrites this one.
    else if (autowrap_) wrap_pending_ = true;
}

void CallerScreen::line_feed()
{
    wrap_pending_ = false;
    if (cursor_row_ < options_.rows) {
        ++cursor_row_;
        return;
    }
    const auto cols = static_cast<std::ptrdiff_t>(options_.cols);
    // On the last row the cursor stays put and all rows move up by one, the first being lost. The
    // new last row is a default Shown, so its cells count as never drawn.
    std::move(cells_.begin() + cols, cells_.end(), cells_.begin());
    std::fill(cells_.end() - cols, cells_.end(), Shown{});
}

void CallerScreen::control_sequence(std::string_view parameters, char final_byte)
{
    // Starting with one zero means n[0] exists even without parameters. An omitted number reads as
    // 0: ";5" gives {0, 5}, and "?25" gives {25} because the question mark is skipped.
    std::vector<int> n{0};
    for (char c : parameters) {
        if (c == ';') n.push_back(0);
        else if (c >= '0' && c <= '9') n.back() = n.back() * 10 + (c - '0');
    }
    const bool private_mode = !parameters.empty() && parameters[0] == '?';
    int count = std::max(n[0], 1);
    // A colour change moves nothing, so a wrap still waiting in the last column must survive it.
    if (final_byte != 'm') wrap_pending_ = false;
    switch (final_byte) {
    case 'H':
    case 'f': {
        const int row = std::max(n[0], 1);
        const int col = n.size() > 1 ? std::max(n[1], 1) : 1;
        // Counted from the numbers as sent, before clamping: ESC [ 30;5 H on 25 rows adds one and
        // puts the cursor at row 25, column 5.
        if (row > options_.rows || col > options_.cols) ++positions_outside_;
        cursor_row_ = std::min(row, options_.rows);
        cursor_col_ = std::min(col, options_.cols);
        break;
    }
    case 'A': cursor_row_ = std::max(1, cursor_row_ - count); break;
    case 'B': cursor_row_ = std::min(options_.rows, cursor_row_ + count); break;
    case 'C': cursor_col_ = std::min(options_.cols, cursor_col_ + count); break;
    case 'D': cursor_col_ = std::max(1, cursor_col_ - count); break;
    case 'J':
        if (n[0] == 2) {
            ++clears_;
            if (options_.clear_homes_cursor) {
                cursor_row_ = 1;
                cursor_col_ = 1;
            }
            std::fill(cells_.begin(), cells_.end(), blank());
        }
        break;
    case 'K': {
        Shown erased;
        // A fresh Shown counts as undrawn, so the flag is set by hand for the cells from the
        // cursor to the end of the row.
        erased.drawn = true;
        for (int col = cursor_col_; col <= options_.cols; ++col) cells_[index(cursor_row_, col)] = erased;
        break;
    }
    case 's':
        saved_row_ = cursor_row_;
        saved_col_ = cursor_col_;
        break;
    // With nothing saved before, this goes to row 1, column 1, where the saved position starts.
    case 'u':
        cursor_row_ = saved_row_;
        cursor_col_ = saved_col_;
        break;
    case 'h':
    case 'l':
        if (!private_mode) break;
        for (int mode : n) {
            const bool set = final_byte == 'h';
            if (mode == 25) cursor_visible_ = set;
            else if (mode == 7) autowrap_ = set;
            else if (mode == 1049) alternate_screen_ = set;
        }
        break;
    case 'm':
        // Codes apply from left to right, so "0;1;31" resets first and then gives bold red. A bare
        // ESC [ m arrives as the single code 0 and resets.
        for (int code : n) {
            if (code == 0) {
                foreground_ = -1;
                background_ = -1;
                bold_ = false;
            } else if (code == 1) bold_ = true;
            else if (code == 22) bold_ = false;
            else if (code >= 30 && code <= 37) foreground_ = code - 30;
            else if (code == 39) foreground_ = -1;
            else if (code >= 90 && code <= 97) foreground_ = code - 90 + 8;
            else if (code >= 40 && code <= 47) background_ = code - 40;
            else if (code == 49) background_ = -1;
        }
        break;
    default: break;
    }
}

std::string CallerScreen::row(int row) const { return text(row, 1, options_.cols); }

// Stops at the last column, so the result may be shorter than count; a row or a starting column
// below 1 throws from index.
std::string CallerScreen::text(int row, int col, int count) const
{
    std::string text;
    for (int c = col; c < col + count && c <= options_.cols; ++c) text += static_cast<char>(at(row, c).glyph);
    return text;
}

std::string grid_row(const terminal::ScreenGrid& grid, int row)
{
    return grid_text(grid, row, 1, terminal::screen_cols);
}

// The counterpart of CallerScreen::text for the sysop's grid, cut off at the last column in the
// same way.
std::string grid_text(const terminal::ScreenGrid& grid, int row, int col, int count)
{
    std::string text;
    for (int c = col; c < col + count && c <= terminal::screen_cols; ++c)
        text += static_cast<char>(grid.at(row, c).glyph);
    return text;
}

} // namespace pegola::testing
