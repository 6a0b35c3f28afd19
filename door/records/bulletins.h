// The two score bulletins the BBS shows its callers.
#pragma once

#include <string>

#include "door/base/door.h"
#include "door/base/player_table.h"
#include "door/base/text_file.h"

namespace pegola::records {

// The colour bulletin unless its path is NONE, then the plain one unless its path is NONE; each file
// replaced whole, or written in place when its folder refuses a new file. Paths without a directory
// are in the door's folder. A bulletin that holds its text already is left alone.
void write_bulletins(Door& door);
void write_bulletins(Door& door, FolderSyncs& syncs);
// True when every bulletin that is not turned off holds the text write_bulletins would give it.
bool bulletins_hold_already(const Door& door);

// The colour bulletin's 21 lines for a table in ranking order and the all-time record.
std::string colour_bulletin_text(const PlayerTable& table, const PlayerRecord& all_time);
// The plain bulletin's 17 lines, 40 columns wide.
std::string mono_bulletin_text(const PlayerTable& table);

} // namespace pegola::records
