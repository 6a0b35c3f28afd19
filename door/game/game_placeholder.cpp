// Stand-in until the game lands.
#include "door/game/game_play.h"
#include "door/records/exit_path.h"

namespace pegola::game {

void play_game(Door& door) { records::leave_from_game(door); }

} // namespace pegola::game
