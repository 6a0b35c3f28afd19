// The player file PEGOLA.dat and the champion file champion.txt.
#pragma once

#include "door/control/door.h"

namespace pegola::records {

using control::Door;

constexpr const char* player_file_name = "PEGOLA.dat";
constexpr const char* champion_file_name = "champion.txt";

// Fills the table from the player file and finds the caller in it (the caller's record dated today).
void read_player_file(Door& door);
// Fills the all-time record from the champion file.
void read_champion_file(Door& door);

} // namespace pegola::records
