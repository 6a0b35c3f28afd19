#include "door/game/game_play.h"

#include <string>
#include <string_view>

#include "door/base/board.h"
#include "door/base/capitals.h"
#include "door/base/number_text.h"
#include "door/base/stage_change.h"
#include "door/game/game_screen.h"
#include "door/records/exit_path.h"
#include "door/terminal/input.h"
#include "door/terminal/instructions.h"
#include "door/terminal/output.h"

namespace pegola::game {

namespace {

using terminal::write_at;

constexpr int message_col = 37;

struct Payout {
    int pegs_left;
    int dollars;
    int bonus_plays;
};

constexpr Payout payouts[] = {{1, 1000, 5}, {2, 500, 0}, {3, 300, 0}, {4, 50, 0}, {5, 10, 0}};

const Payout* payout_for(int pegs_left)
{
    for (const Payout& payout : payouts)
        if (payout.pegs_left == pegs_left) return &payout;
    return nullptr;
}

std::string result_line(const Payout* payout)
{
    if (!payout) return " NO WIN! YOU LEFT TOO MANY!    ";
    std::string dollars = std::to_string(payout->dollars);
    if (payout->bonus_plays > 0) return "YOU WIN $" + dollars + " & FIVE PLAYS!   ";
    return "       YOU WIN $" + dollars + "!           ";
}

// Plays left is a 16-bit count shown to the caller: a bonus past its top, or a play taken below its
// bottom, must hold at the end of the range rather than wrap to the other sign.
std::int16_t plays_after(std::int16_t plays_left, int change)
{
    return to_int16_clamped(static_cast<double>(plays_left) + change);
}

// echo_off is set only while a key is awaited; the guard clears it also when the visit ends inside
// read_input, so that the exit path's own questions echo again.
class KeyWait {
public:
    explicit KeyWait(Door& door) : door_(door) { door_.state.echo_off = true; }
    ~KeyWait() { door_.state.echo_off = false; }
    KeyWait(const KeyWait&) = delete;
    KeyWait& operator=(const KeyWait&) = delete;

private:
    Door& door_;
};

// After a message: the cursor parks inside the frame, and the key only continues.
void wait_for_key(Door& door)
{
    KeyWait wait(door);
    write_at(door, 19, 5, Colour::red, "");
    terminal::read_input(door);
}

void erase_messages(Door& door, int first_row, int last_row)
{
    for (int row = first_row; row <= last_row; ++row)
        write_at(door, row, message_col, Colour::red, std::string(29, ' '));
}

void refuse(Door& door, std::string_view reason)
{
    write_at(door, 19, message_col, Colour::yellow, reason);
    write_at(door, 20, message_col, Colour::white, "<PRESS ANY KEY TO TRY AGAIN>");
    wait_for_key(door);
    erase_messages(door, 19, 20);
}

void start_play(Door& door)
{
    Board& board = door.state.board;
    draw_hole(door, board.pick_start_hole(door.random), HoleStyle::black);
    draw_arrow(door, 1);
    board.cursor = 1;
    board.selection_pending = false;
}

void redraw(Door& door)
{
    const Board& board = door.state.board;
    draw_game_screen(door);
    for (int hole = 1; hole <= hole_count; ++hole)
        if (board.is_blank(hole)) draw_hole(door, hole, HoleStyle::black);
    draw_arrow(door, board.arrow_hole);
}

void select_or_jump(Door& door)
{
    Board& board = door.state.board;
    if (!board.selection_pending) {
        if (!board.try_select()) {
            refuse(door, "YOU CAN'T MOVE AN EMPTY HOLE!");
            return;
        }
        draw_hole(door, board.selected, HoleStyle::red);
        write_at(door, 19, message_col, Colour::yellow, "JUMP THE PEG TO WHAT POSITION?");
        return;
    }
    write_at(door, 19, message_col, Colour::yellow, std::string(30, ' '));
    if (std::optional<Jump> jump = board.jump_to_cursor()) {
        draw_hole(door, jump->from, HoleStyle::black);
        draw_hole(door, jump->over, HoleStyle::black);
        draw_hole(door, jump->to, HoleStyle::white);
        move_arrow(door, board.cursor);
        return;
    }
    refuse(door, "     NOT A VALID MOVE!");
    board.cursor = board.selected;
    draw_hole(door, board.selected, HoleStyle::white);
    move_arrow(door, board.cursor);
}

// Scores the play; returns when the next play is to start, and leaves the game when none is left.
void score_play(Door& door)
{
    auto& s = door.state;
    Board& board = s.board;
    const int pegs_left = board.count_pegs();
    const Payout* payout = payout_for(pegs_left);
    if (payout) {
        s.current.account += payout->dollars;
        s.plays_left = plays_after(s.plays_left, payout->bonus_plays);
    }
    write_account_field(door);
    write_at(door, 18, message_col, Colour::cyan, "     YOU LEFT " + std::to_string(pegs_left) + " PEG(S)!");
    write_at(door, 19, message_col, Colour::yellow, result_line(payout));
    write_at(door, 20, message_col, Colour::white, "<PRESS ANY KEY TO CONTINUE>");
    wait_for_key(door);
    erase_messages(door, 18, 20);

    board.refill();
    s.plays_left = plays_after(s.plays_left, -1);
    write_plays_field(door);
    if (s.plays_left <= 0) {
        write_at(door, 19, message_col, Colour::yellow, "SORRY! YOU ARE OUT OF TURNS!");
        write_at(door, 20, message_col, Colour::white, "<PRESS A KEY TO EXIT GAME>");
        wait_for_key(door);
        records::leave_from_game(door);
    }
    erase_arrow(door);
    for (int hole = 1; hole <= hole_count; ++hole) draw_hole(door, hole, HoleStyle::white);
    board.selection_pending = false;
}

std::string next_key(Door& door)
{
    {
        KeyWait wait(door);
        write_at(door, 22, 2, Colour::white_on_blue, "");
        terminal::read_input(door, terminal::TypeAhead::kept, terminal::CursorKeys::as_digits);
    }
    // read_input folds letters already; the game does not rely on it for its four letter keys.
    return in_capitals(door.state.input_text);
}

// The keys of one play, until D has scored it.
void play_until_scored(Door& door)
{
    Board& board = door.state.board;
    for (;;) {
        const std::string key = next_key(door);
        if (key == "I") {
            terminal::show_instructions(door);
            redraw(door);
        } else if (key == "D") {
            score_play(door);
            return;
        } else if (key == "R") {
            redraw(door);
        } else if (key == "Q") {
            records::leave_from_game(door);
        } else if (key == " ") {
            select_or_jump(door);
        } else if (key == "6" || key == "4" || key == "8" || key == "2") {
            board.move_cursor(key.front());
            move_arrow(door, board.cursor);
        }
    }
}

} // namespace

void play_game(Door& door)
{
    enter_stage(door, VisitStage::game);
    auto& s = door.state;
    s.plays_left = to_int16_clamped(number_text_value(s.plays_per_game));
    s.board = Board{};
    draw_game_screen(door);
    for (;;) {
        start_play(door);
        play_until_scored(door);
    }
}

} // namespace pegola::game
