// The two score bulletins the BBS shows its callers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// A bulletin that is not turned off: where it goes, the text the door state gives it, and whether its file
// held that text when it was looked at.
struct BulletinFile {
    std::filesystem::path path;
    std::string text;
    bool held_already = false;
};
// Each bulletin that is not turned off, its file read once.
std::vector<BulletinFile> look_at_bulletins(const Door& door);
// Replaces the files of those that did not hold their text, without reading them again.
void write_changed_bulletins(const std::vector<BulletinFile>& bulletins, FolderSyncs& syncs);

// The colour bulletin's 21 lines for a table in ranking order and the all-time record.
std::string colour_bulletin_text(const PlayerTable& table, const PlayerRecord& all_time);
// The plain bulletin's 17 lines, 40 columns wide.
std::string mono_bulletin_text(const PlayerTable& table);

} // namespace pegola::records
