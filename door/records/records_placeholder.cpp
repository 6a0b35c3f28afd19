// Stand-ins until the records land: just enough for a visit to end.
#include "door/control/visit_end.h"
#include "door/records/admission.h"
#include "door/records/bulletins.h"
#include "door/records/exit_path.h"
#include "door/records/player_file.h"
#include "door/records/scores_screen.h"
#include "door/terminal/output.h"

namespace pegola::records {

// Does not return: the reason goes into the door state first, because VisitEnded is thrown without
// it.
void take_exit_path(Door& door, std::int16_t reason)
{
    door.state.exit_reason = reason;
    throw control::VisitEnded{};
}
void leave_from_game(Door& door) { take_exit_path(door, control::exit_reason::game_over); }
void leave_after_declining_ansi(Door& door) { take_exit_path(door, control::exit_reason::declined_ansi); }
// Throws ProgramEnds with 0 whatever reason was stored.
void run_exit_path(Door&) { throw control::ProgramEnds{0}; }
// This and the functions below leave the door state as it is, so the table and the current player
// keep their earlier values.
void admit_caller(Door&) {}
void read_player_file(Door&) {}
void read_champion_file(Door&) {}
void show_scores(Door&) {}
void write_bulletins(Door&) {}

} // namespace pegola::records
