/*
 * Paints the game screen as 21 rows of text, then lets single cells be overdrawn while a play goes
 * on. One table of hole positions serves both the panel rows and the later holes and arrow, so
 * what is overdrawn lands on what was painted. A full drawing shows pegs only and no arrow; the
 * caller must then draw the blank holes and the arrow itself, as redraw does in the game loop. The
 * arrow's place is kept in the board's arrow_hole, which erasing relies on, while the two fields
 * take their values from door.state.
 */
#include "door/game/game_screen.h"

#include <array>
#include <string>
#include <string_view>

#include "door/base/board.h"
#include "door/records/money_text.h"
#include "door/terminal/output.h"

namespace pegola::game {

namespace {

using terminal::end_line;
using terminal::write_at;
using terminal::write_in;

constexpr int screen_rows = 21;
// The pieces between the frames must add up to this: on rows 5 to 17, 27 of legend, 44 of panel
// and 3 blanks. Another total would shift the right frame piece.
constexpr int inner_width = 74; // columns 3-76, between the two frame pieces

// Single bytes of code page 437, one column each, so a string's length is also its width on the
// screen.
constexpr char light_shade = '\xB0';
constexpr char medium_shade = '\xB1';
constexpr char full_block = '\xDB';
constexpr char vertical = '\xB3';
constexpr char horizontal = '\xC4';
constexpr char top_left = '\xDA';
constexpr char top_right = '\xBF';
constexpr char bottom_left = '\xC0';
constexpr char bottom_right = '\xD9';

// Indexed by hole number, with an unused entry at 0. Rows lie two apart, and holes in a row eight
// columns apart, which leaves room for the arrow to the left of each.
constexpr std::array<ScreenCell, hole_count + 1> hole_cells = {{
    {0, 0},
    {7, 51},
    {9, 47},
    {9, 55},
    {11, 43},
    {11, 51},
    {11, 59},
    {13, 39},
    {13, 47},
    {13, 55},
    {13, 63},
    {15, 35},
    {15, 43},
    {15, 51},
    {15, 59},
    {15, 67},
}};

// Follows from the legend's width: it starts at column 3 and takes 27 columns, so the panel starts
// at 30.
constexpr int panel_first_col = 30;
constexpr int panel_width = 44;

// A legend line with a key letter: "  (" + key + ")" + what it does, 27 characters in all.
struct KeyLine {
    int row;
    const char* key;
    const char* rest;
};

constexpr KeyLine key_lines[] = {
    {6, "R", ") - REDRAW SCREEN      "},
    {7, "I", ") - INSTRUCTIONS       "},
    {8, "Q", ") - QUIT (EXIT DOOR)   "},
    {9, "D", ") - DONE (CALC. SCORE) "},
};

std::string_view plain_legend(int row)
{
    switch (row) {
    case 5: return "  PLAYS  :                 ";
    case 12: return "  USE 2,4,6,& 8 KEYS TO    ";
    case 13: return "  MOVE ARROW AND CHOOSE    ";
    case 14: return "  PEG YOU WISH TO JUMP TO  ";
    case 15: return "  TO AN EMPTY HOLE.        ";
    case 16: return "  PRESS <SPACE> TO SELECT  ";
    default: return "                           ";
    }
}

void write_legend(Door& door, int row)
{
    // Key lines are written in three pieces so that the letter alone is yellow; a row without one
    // falls through to the plain text.
    for (const KeyLine& line : key_lines) {
        if (line.row != row) continue;
        write_in(door, Colour::white, "  (");
        write_in(door, Colour::yellow, line.key);
        write_in(door, Colour::white, line.rest);
        return;
    }
    write_in(door, Colour::white, plain_legend(row));
}

std::string panel_row(int row)
{
    const std::string edge_left = {medium_shade, medium_shade, full_block};
    const std::string edge_right = {full_block, medium_shade, medium_shade};
    const int box_width = panel_width - 6; // the box with its two sides: 38 columns
    if (row == 5 || row == 17) return std::string(panel_width, medium_shade);
    if (row == 6) return edge_left + top_left + std::string(box_width - 2, horizontal) + top_right + edge_right;
    if (row == 16) return edge_left + bottom_left + std::string(box_width - 2, horizontal) + bottom_right + edge_right;

    std::string inside(box_width - 2, ' ');
    for (int hole = 1; hole <= hole_count; ++hole) {
        const ScreenCell& cell = hole_cells[static_cast<std::size_t>(hole)];
        // The edge and the box's side take four columns, so the inside starts at column 34: hole
        // 11 at column 35 goes to index 1, and index 0 stays free for its arrow.
        if (cell.row == row) inside[static_cast<std::size_t>(cell.col - panel_first_col - 4)] = 'O';
    }
    return edge_left + vertical + inside + vertical + edge_right;
}

std::string title_field()
{
    std::string title = std::string(44, ' ') + game_title;
    // Pads a short title and cuts a long one: after the 44 blanks, 30 columns are left for it.
    title.resize(inner_width, ' ');
    return title;
}

void write_row(Door& door, int row)
{
    const std::string frame(2, light_shade);
    if (row == 1 || row == screen_rows) {
        write_in(door, Colour::white_on_blue, std::string(78, light_shade));
        end_line(door);
        return;
    }
    write_in(door, Colour::white_on_blue, frame);
    if (row == 3) {
        write_in(door, Colour::white, title_field());
    } else if (row == 4) {
        write_in(door, Colour::white, "  ACCOUNT:" + std::string(64, ' '));
    } else if (row >= 5 && row <= 17) {
        write_legend(door, row);
        write_in(door, Colour::white_on_blue, panel_row(row));
        write_in(door, Colour::red, "   ");
    } else {
        write_in(door, Colour::red, std::string(inner_width, ' '));
    }
    write_in(door, Colour::white_on_blue, frame);
    end_line(door);
}

} // namespace

std::optional<ScreenCell> hole_cell(int hole)
{
    if (hole < 1 || hole > hole_count) return std::nullopt;
    return hole_cells[static_cast<std::size_t>(hole)];
}

void draw_game_screen(Door& door)
{
    door.state.out_row = 0;
    write_in(door, Colour::red, "");
    terminal::start_new_screen(door);
    // The fields come after the rows, which would otherwise paint blanks over them.
    for (int row = 1; row <= screen_rows; ++row) write_row(door, row);
    write_account_field(door);
    write_plays_field(door);
}

void draw_hole(Door& door, int hole, HoleStyle style)
{
    std::optional<ScreenCell> cell = hole_cell(hole);
    if (!cell) return;
    // Pegs and empty holes share the same "O"; only the colour tells them apart.
    Colour colour = style == HoleStyle::white   ? Colour::white_on_blue
                    : style == HoleStyle::black ? Colour::black_on_blue
                                                : Colour::red_on_blue;
    write_at(door, cell->row, cell->col, colour, "O");
}

void draw_arrow(Door& door, int hole)
{
    std::optional<ScreenCell> cell = hole_cell(hole);
    // Leaving here also keeps the old arrow_hole, so it still names the last arrow drawn.
    if (!cell) return;
    write_at(door, cell->row, cell->col - 1, Colour::red_on_blue, ">");
    door.state.board.arrow_hole = hole;
}

void erase_arrow(Door& door)
{
    std::optional<ScreenCell> cell = hole_cell(door.state.board.arrow_hole);
    if (!cell) return;
    write_at(door, cell->row, cell->col - 1, Colour::white_on_blue, " ");
}

void move_arrow(Door& door, int hole)
{
    // Erasing must come first, because drawing overwrites arrow_hole and the old place would be
    // lost.
    erase_arrow(door);
    draw_arrow(door, hole);
}

void write_account_field(Door& door)
{
    write_at(door, 4, 14, Colour::yellow, records::money_text(records::account_text(door.state.current.account)));
}

void write_plays_field(Door& door)
{
    // Without the blanks, a count going from 10 to 9 would read 90.
    write_at(door, 5, 14, Colour::red, std::string(8, ' '));
    // out_row and out_col still hold the field's start, so the count lands over the blanks.
    write_in(door, Colour::yellow, std::to_string(door.state.plays_left));
}

} // namespace pegola::game
