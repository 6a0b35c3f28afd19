/*
 * Draws the screens between start-up and the game and acts on the caller's choices there.
 * run_visit_screens sets the order: title, the ANSI question for a caller without colour,
 * admission, then the menu for the rest of the visit. Each question leaves its answer in
 * door.state.input_text, which the next read_input replaces, and graphics_mode decides which title
 * is drawn and whether the question is asked. The way out is an exception from one of the calls,
 * which run_visit catches.
 */
#include "door/control/title_and_menu.h"

#include <malloc.h>
#include <string>

#include "door/base/stage_change.h"
#include "door/game/game_play.h"
#include "door/records/admission.h"
#include "door/records/exit_path.h"
#include "door/records/scores_screen.h"
#include "door/terminal/input.h"
#include "door/terminal/instructions.h"
#include "door/terminal/output.h"

namespace pegola::control {

using terminal::end_line;
using terminal::write_at;
using terminal::write_in;

namespace {

// count must not be negative: the cast would make it a huge length and the constructor would throw
// std::length_error.
std::string repeated(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// Code page 437 bytes, written as escapes so that the encoding of the source does not matter.
constexpr char full_block = '\xDB';
constexpr char upper_half = '\xDF';

// The game's name in block letters: three rows of letters standing on a bottom edge, the lower rows
// starting four columns further left with a streak that gives the name its speed.
std::string banner_row(int row)
{
    // Each letter is seven columns wide with one blank between letters: P E G O L A.
    static constexpr const char* letters[3][6] = {
        {"\xDB\xDF\xDF\xDF\xDF\xDF\xDB", "\xDB\xDF\xDF\xDF\xDF\xDF\xDF", "\xDB\xDF\xDF\xDF\xDF\xDF\xDF",
         "\xDB\xDF\xDF\xDF\xDF\xDF\xDB", "\xDB      ", "\xDB\xDF\xDF\xDF\xDF\xDF\xDB"},
        {"\xDB\xDC\xDC\xDC\xDC\xDC\xDB", "\xDB\xDC\xDC\xDC\xDC  ", "\xDB  \xDF\xDF\xDF\xDB", "\xDB     \xDB",
         "\xDB      ", "\xDB\xDC\xDC\xDC\xDC\xDC\xDB"},
        {"\xDB      ", "\xDB\xDC\xDC\xDC\xDC\xDC\xDC", "\xDB\xDC\xDC\xDC\xDC\xDC\xDB", "\xDB\xDC\xDC\xDC\xDC\xDC\xDB",
         "\xDB\xDC\xDC\xDC\xDC\xDC\xDC", "\xDB     \xDB"},
    };
    // Rows 0 to 2 come to 62 columns (14 + 6 * 8) and row 3 to 61 (14 + 47); the resize pads each
    // to the same 63.
    constexpr std::size_t width = 63;
    std::string text;
    if (row < 2) {
        text = repeated(' ', 14);
    } else {
        text = repeated(' ', 10);
        // Four backslashes once the escapes are read, as wide as the four half blocks of row 3: 10
        // + 4 matches the 14 blanks of the upper rows, so the letters line up.
        text += row == 2 ? "\\\\\\\\" : repeated(upper_half, 4);
    }
    if (row < 3) {
        for (const char* letter : letters[row]) text += std::string(letter) + " ";
    } else {
        // Six letters of seven columns and the five blanks between them: 47, with no blank after
        // the last.
        text += repeated(upper_half, 6 * 8 - 1);
    }
    text.resize(width, ' ');
    return text;
}

void colour_title(Door& door)
{
    auto& s = door.state;
    terminal::start_new_screen(door);
    end_line(door);
    for (int i = 0; i < 4; ++i) {
        write_at(door, 2 + i, 1, Colour::yellow, banner_row(i));
        end_line(door);
    }
    // The frame at the right spans columns 31 to 78: 30 blanks, a block, 46 half blocks and a
    // block. The rows below and the bottom edge must keep to the same columns.
    write_at(door, 8, 1, Colour::red, repeated(' ', 30) + full_block + repeated(upper_half, 46) + full_block);
    end_line(door);

    static constexpr const char* pegs[5] = {"           O           ", "         O   O         ",
                                            "       O   O   O       ", "     O   O   O   O     ",
                                            "   O   O   O   O   O   "};
    // The edges, rows 9 and 19, are tested before the parity, since as odd rows they would
    // otherwise come out as empty ones. Even rows hold the pegs: row 10 takes pegs[0] and row 18
    // takes pegs[4].
    for (int row = 9; row <= 19; ++row) {
        std::string box;
        if (row == 9) box = std::string(" \xDA") + repeated('\xC4', 23) + "\xBF ";
        else if (row == 19) box = std::string(" \xC0") + repeated('\xC4', 23) + "\xD9 ";
        else if (row % 2 == 0) box = std::string(" \xB3") + pegs[(row - 10) / 2] + "\xB3 ";
        else box = std::string(" \xB3") + repeated(' ', 23) + "\xB3 ";
        if (row == 18) {
            // The first peg of the bottom row stands out in red.
            write_at(door, row, 1, Colour::white_on_blue, box.substr(0, 5));
            // A blank, the box edge and three blanks stand before this peg, so it is index 5 of
            // box and column 6 on the screen; the rest goes on from index 6 at column 7.
            write_at(door, row, 6, Colour::red, "O");
            write_at(door, row, 7, Colour::white_on_blue, box.substr(6));
        } else {
            write_at(door, row, 1, Colour::white_on_blue, box);
        }
        // The box fills columns 1 to 27 (2 + 23 + 2), so three blanks from column 28 put the
        // frame's side at column 31.
        write_at(door, row, 28, Colour::red, repeated(' ', 3) + full_block + repeated(' ', 46) + full_block);
        end_line(door);
    }
    write_at(door, 20, 1, Colour::red, repeated(' ', 30) + repeated(upper_half, 48));
    end_line(door);
    s.out_row = 0;
    terminal::press_enter_bottom(door);
}

// Set out by blank lines and leading blanks alone, without write_at, so the text depends on no row
// or column.
void mono_title(Door& door)
{
    door.state.out_row = 0;
    for (int i = 0; i < 3; ++i) end_line(door);
    terminal::write_line(door, "                         *************************");
    terminal::write_line(door, "                         *        PEGOLA         *");
    terminal::write_line(door, "                         *************************");
    for (int i = 0; i < 3; ++i) end_line(door);
    write_in(door, Colour::red, "                           V e r s i o n   1 . 0");
    end_line(door);
    for (int i = 0; i < 3; ++i) end_line(door);
    terminal::press_enter(door);
}

void draw_menu(Door& door)
{
    enter_stage(door, VisitStage::menu);
    terminal::start_new_screen(door);
    const std::string rule = repeated('\xCD', 27);
    const std::string side = std::string("\xBA") + repeated(' ', 27) + "\xBA";
    write_at(door, 3, 25, Colour::white_on_blue, "\xC9" + rule + "\xBB");
    write_at(door, 4, 25, Colour::white_on_blue, side);
    write_at(door, 5, 25, Colour::white_on_blue, "\xCC" + rule + "\xB9");
    for (int row = 6; row <= 13; ++row) write_at(door, row, 25, Colour::white_on_blue, side);
    write_at(door, 14, 25, Colour::white_on_blue, "\xC8" + rule + "\xBC");
    // The texts go on after the frame, because the blanks inside side would wipe them out.
    write_at(door, 4, 29, Colour::white_on_blue, "**     PEGOLA     **");
    write_at(door, 7, 28, Colour::white_on_blue, "1.  Play Pegola !");
    write_at(door, 8, 28, Colour::white_on_blue, "2.  View Scores");
    write_at(door, 9, 28, Colour::white_on_blue, "3.  Read Instructions");
    write_at(door, 10, 28, Colour::white_on_blue, "4.  Return To BBS");
}

void menu_prompt(Door& door)
{
    write_at(door, 17, 27, Colour::cyan, "Enter ");
    write_at(door, 17, 34, Colour::red, "#");
    // Written last: its 17 characters fill columns 35 to 51 and leave the cursor at column 52 for
    // the answer.
    write_at(door, 17, 35, Colour::cyan, " of your choice: ");
}

} // namespace

void show_title_screen(Door& door)
{
    enter_stage(door, VisitStage::title);
    if (door.state.graphics_mode == GraphicsMode::colour) colour_title(door);
    else mono_title(door);
}

void ask_for_ansi(Door& door)
{
    auto& s = door.state;
    terminal::start_new_screen(door);
    for (const char* text : {"THIS PROGRAM HAS DETECTED THAT YOUR BOARD SETTINGS ARE FOR NON-ANSI",
                             "MODE.  PEGOLA IS A FULL COLOR ANIMATED GAME WHICH REQUIRES ",
                             "YOUR COMPUTER TO HAVE ANSI MODE ENABLED.  IF YOUR COMPUTER DOES ",
                             "SUPPORT ANSI MODE THEN ENTER 'Y' AT THE PROMPT TO TURN ON ANSI",
                             "COLOR GRAPHICS.  ENTER ANYTHING BUT A 'Y' TO RETURN TO BBS."}) {
        write_in(door, Colour::red, text);
        end_line(door);
    }
    write_in(door, Colour::red, "DO YOU WISH TO TURN ON ANSI MODE (Y/N) ? ");
    terminal::read_input(door);
    // Only a lone capital Y matches; a typed y gets here as one because read_input folds letters.
    // An empty answer counts as a no.
    if (s.input_text == "Y") {
        // Set before the title is shown again, since show_title_screen picks its form by this
        // field.
        s.graphics_mode = GraphicsMode::colour;
        terminal::set_colour_mode(s);
        show_title_screen(door);
        return;
    }
    // This has to end the visit: run_visit_screens goes on to admission whenever ask_for_ansi
    // returns.
    records::leave_after_declining_ansi(door);
}

void main_menu(Door& door)
{
    auto& s = door.state;
    for (;;) {
        draw_menu(door);
        // The inner loop repeats the prompt alone. Leaving it with break draws the whole menu
        // again, which is needed once the scores or the instructions have covered the screen.
        for (;;) {
            menu_prompt(door);
            terminal::read_input(door);
            // No break follows, because play_game does not return; if it did, the tests below
            // would read whatever input_text the game left.
            if (s.input_text == "1") game::play_game(door);
            if (s.input_text == "4") records::take_exit_path(door, ExitReason::menu_return);
            if (s.input_text == "2") {
                records::show_scores(door);
                break;
            }
            if (s.input_text == "3") {
                terminal::show_instructions(door);
                break;
            }
            // Any other answer is wiped from column 52, where the prompt ends, to column 76, and
            // the prompt is written again.
            write_at(door, 17, 52, Colour::red, repeated(' ', 25));
        }
    }
}

void run_visit_screens(Door& door)
{
    show_title_screen(door);
    if (door.state.graphics_mode != GraphicsMode::colour) ask_for_ansi(door);
    records::admit_caller(door);
    // The start's passing tables and files (the player table read whole, among them) lay above what the visit
    // keeps: the heap's top is given back now, or those pages would stay with the door while it waits.
    ::malloc_trim(0);
    main_menu(door);
}

} // namespace pegola::control
