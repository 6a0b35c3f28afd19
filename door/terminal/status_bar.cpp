#include "door/terminal/status_bar.h"

#include <string>

#include "door/terminal/local_console.h"
#include "door/terminal/output.h"

namespace pegola::terminal {

namespace {

constexpr int status_foreground = 15;
constexpr int status_background = 1;

// The bar's minutes field is five characters wide, and whatever it shows must stay inside it: a character
// past column 80 would wrap and scroll the sysop's whole screen.
constexpr std::size_t minutes_field = 5;
constexpr int lowest_minutes_shown = -9999;

// A blank before a count that is not negative, a minus sign before one that is. Five digits fill the
// field without the blank; a count below -9999 shows -9999, the lowest the field can hold.
std::string minutes_text(int minutes)
{
    const std::string digits = std::to_string(minutes);
    if (minutes < lowest_minutes_shown) return std::to_string(lowest_minutes_shown);
    if (minutes < 0 || digits.size() >= minutes_field) return digits;
    return " " + digits;
}

std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Writes the status bar's items left to right: an item whose column the text before it has already
// passed goes to the same column one row lower.
class StatusRow {
public:
    explicit StatusRow(LocalConsole& console) : console_(console) {}

    void place(int col, std::string_view text)
    {
        if (end_col_ > col && row_ < screen_rows) ++row_;
        console_.move_cursor(row_, col);
        console_.write(text.substr(0, static_cast<std::size_t>(screen_cols - col + 1)));
        end_col_ = col + static_cast<int>(text.size());
    }

private:
    LocalConsole& console_;
    int row_ = 24;
    int end_col_ = 1;
};

// F10 sends a LOCAL run back to the sysop's own prompt. A board type file may name the board LOCAL as well,
// and the bar offers what it names; any other board is a BBS.
bool returns_to_local(const DoorState& s) { return s.started_as == StartedAs::local || s.bbs_type == "LOCAL"; }

} // namespace

void draw_status_line(Door& door)
{
    auto& s = door.state;
    auto& console = door.console;
    console.set_text_area(1, screen_rows);
    s.out_text.clear();
    clear_screen(door);
    console.clear_text_area();

    console.set_colour(status_foreground, status_background);
    console.hide_cursor();
    for (int row : {24, 25}) {
        console.move_cursor(row, 1);
        console.write(std::string(screen_cols, ' '));
    }
    const std::string centre = std::string(game_title) + " " + version_text;
    StatusRow items(console);
    items.place(2, s.caller_name);
    items.place((79 - static_cast<int>(centre.size())) / 2, centre);
    items.place(60, "{" + s.link_label + "}");
    items.place(76, minutes_text(s.minutes_left) + " ");
    console.move_cursor(25, 56);
    console.write(std::string("[F10]=Return to ") + (returns_to_local(s) ? "LOCAL" : "BBS") + "!");

    console.set_text_area(1, 23);
    write_in(door, Colour::yellow, "");
    end_line(door);
    console.move_cursor(1, 1);
    console.show_cursor();
}

void show_minutes_left(Door& door)
{
    auto& console = door.console;
    const int row = console.cursor_row();
    const int col = console.cursor_col();
    const Attribute under_cursor = console.attribute_under_cursor();
    console.set_text_area(1, 24);
    console.set_colour(status_foreground, status_background);
    console.move_cursor(24, 76);
    console.hide_cursor();
    console.write(padded(minutes_text(door.state.minutes_left), minutes_field));
    console.set_text_area(1, 23);
    console.set_attribute(under_cursor);
    console.move_cursor(row, col);
    console.show_cursor();
}

} // namespace pegola::terminal
