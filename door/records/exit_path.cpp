/*
 * Ends a visit in two steps. The entries tidy the screen where needed and call take_exit_path,
 * which records the reason and unwinds; run_exit_path later acts on that reason, saving if it
 * calls for it, then writing the closing lines, closing the line and throwing ProgramEnds. Both
 * steps share door.state.
 */
#include "door/records/exit_path.h"

#include "door/base/capitals.h"
#include "door/base/stage_change.h"
#include "door/base/visit_end.h"
#include "door/line/line.h"
#include "door/records/record_update.h"
#include "door/records/scores_screen.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"

namespace pegola::records {

using namespace terminal;

namespace {

void offer_scores(Door& door)
{
    end_line(door);
    write_in(door, Colour::cyan, "Do you wish to see the score's (Y) / N : ");
    read_input(door);
    // Only N or n declines; an empty answer or any other text shows the scores.
    if (in_capitals(door.state.input_text) == "N") {
        end_line(door);
        write_in(door, Colour::yellow, "See you tomorrow...");
        end_line(door);
        end_line(door);
    } else {
        show_scores(door);
    }
}

void show_closing_lines(Door& door)
{
    // Whatever ended the visit may have left a position behind (a time warning at row 20).
    door.state.out_row = 0;
    end_line(door);
    write_in(door, Colour::cyan, "          Closing the ");
    write_in(door, Colour::cyan, "Door and Returning to ");
    write_in(door, Colour::white, door.state.bbs_name);
    end_line(door);
    write_in(door, Colour::magenta, "          Please Wait...");
    end_line(door);
    write_in(door, Colour::yellow, "");
    end_line(door);
}

} // namespace

// Does not return, so whatever a caller of this function wants on the screen must be written
// before the call.
void take_exit_path(Door& door, ExitReason reason) { end_visit(door, reason); }

void leave_from_game(Door& door)
{
    write_at(door, 23, 3, Colour::red, "");
    start_new_screen(door);
    take_exit_path(door, ExitReason::game_over);
}

void leave_after_declining_ansi(Door& door)
{
    write_at(door, 23, 3, Colour::red, "");
    start_new_screen(door);
    write_in(door, Colour::red, "                    You Quit...");
    end_line(door);
    take_exit_path(door, ExitReason::declined_ansi);
}

void run_exit_path(Door& door)
{
    auto& s = door.state;
    begin_ending(door);
    enter_stage(door, VisitStage::saving);
    // A table that was never read would be written back as an empty header: that is no save.
    if (reason_saves(s.exit_reason) && s.player_file_read) {
        start_new_screen(door);
        end_line(door);
        write_in(door, Colour::yellow, "                    Updating Records...");
        end_line(door);
        save_visit(door);
        // Asked after save_visit, so the records no longer depend on how the caller answers or
        // whether the line holds.
        if (s.exit_reason == ExitReason::game_over) offer_scores(door);
    }
    show_closing_lines(door);
    // Closed after the last text for the caller has been written; a visit that is not on a line
    // skips this.
    if (s.on_line()) door.line.line_close();
    // Thrown rather than exiting directly, so that destructors run on the way out. Only
    // ExitReason::failure gives failure_logged; a refused caller, for example, still ends with
    // visit_ended.
    throw ProgramEnds{s.exit_reason == ExitReason::failure ? exit_status::failure_logged : exit_status::visit_ended};
}

} // namespace pegola::records
