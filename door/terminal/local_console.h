// The sysop's local console: an 80x25 text screen with a scrolling text area, and the local keyboard.
#pragma once

#include <string>
#include <string_view>

#include "door/terminal/host_terminal.h"
#include "door/terminal/screen_grid.h"

namespace pegola::terminal {

class LocalConsole {
public:
    explicit LocalConsole(HostView& host) : host_(&host) {}

    // From now on the console is shown on this terminal; the next refresh draws all of it.
    void show_on(HostView& host) { host_ = &host; }

    // Shows text at the cursor in the current colour; wraps at column 80 and scrolls the text area.
    void write(std::string_view text);
    // Moves to the start of the next line, scrolling the text area at its bottom.
    void new_line();
    void move_cursor(int row, int col);
    void hide_cursor() { grid_.cursor_visible = false; }
    void show_cursor() { grid_.cursor_visible = true; }
    void set_colour(int foreground, int background) { colour_ = Attribute::of(foreground, background); }
    void set_attribute(Attribute attribute) { colour_ = attribute; }
    Attribute colour() const { return colour_; }
    Attribute attribute_under_cursor() const { return grid_.at(grid_.cursor_row, grid_.cursor_col).attribute; }
    int cursor_row() const { return grid_.cursor_row; }
    int cursor_col() const { return grid_.cursor_col; }

    // Rows top..bottom scroll; the rows outside keep what they show.
    void set_text_area(int top, int bottom);
    // Blanks the text area in the current colour and puts the cursor at its top left.
    void clear_text_area();

    // Bytes that carry their own ANSI colour and cursor sequences (the instructions file), interpreted
    // as an ANSI terminal would, inside the text area so the status bar survives.
    void write_raw(std::string_view bytes);

    const ScreenGrid& grid() const { return grid_; }
    // Brings the sysop's terminal up to date.
    void refresh() { host_->present(grid_); }

    // The local keyboard: door keys (a byte, or byte 0 and a scan code) in the order they were pressed.
    void collect_keys() { host_->collect_keys(keys_); }
    bool has_key() const { return !keys_.empty(); }
    // Takes the first key: one byte, or two when it starts with byte 0.
    std::string take_key();
    // Takes the first F10 out of the keys, if one is waiting.
    bool take_sysop_key();
    // For tests and scripted sessions: keys as if typed on the local keyboard.
    void type_keys(std::string_view keys) { keys_.append(keys); }
    int key_handle() const { return host_->key_handle(); }
    std::optional<std::chrono::steady_clock::time_point> keys_rest_due() const { return host_->keys_rest_due(); }

private:
    void put_glyph(unsigned char glyph);
    void scroll_up();
    void interpret_escape(std::string_view parameters, char final_byte);

    HostView* host_;
    ScreenGrid grid_;
    Attribute colour_ = Attribute::of(7, 0);
    int top_ = 1;
    int bottom_ = screen_rows;
    bool wrap_pending_ = false;
    std::string keys_;
    // Escape sequence state of write_raw, kept across calls.
    enum class RawState { text, escape, csi } raw_state_ = RawState::text;
    std::string raw_parameters_;
    int saved_row_ = 1;
    int saved_col_ = 1;
};

} // namespace pegola::terminal
