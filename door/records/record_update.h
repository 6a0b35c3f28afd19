// Saving what a visit changed: the caller's record, the ranking, the all-time high score, the bulletins.
#pragma once

#include <string_view>

#include "door/base/door.h"
#include "door/base/player_table.h"

namespace pegola::records {

// This visit's own change applied to a table as read from the file: the current player's record dated
// and given the account balance, or added when admission added it and there is room. Other records
// under the caller's name in another letter case are dated today too, as reading the file dated them. A
// record found under a former form of the name (former_name, as read) is that record, renamed.
void apply_visit(PlayerTable& table, const CurrentPlayer& current, std::string_view caller_name, std::string_view today,
                 std::string_view former_name = {});

// Under the data lock, taken once: reads both files again (another node may have saved since this visit
// read them), applies this visit's change, sorts, writes the player file, takes the all-time record when
// the leader beats it strictly, and writes the bulletins unless the door runs LOCAL; a file that would not
// change is left as it is. A save that would change no file at all only looks, and takes no lock; one that
// waits for the lock looks again now and then, and leaves the queue once it would change nothing. Nothing
// else happens under the lock: the folders of the renamed files are synced once it is let go. The door
// state's table and all-time record become what the files hold. Running it again changes nothing.
void save_visit(Door& door);

// What the exit path's save needs of the door's folder, looked at before anything is played: the lock file
// can be opened (made if missing), and the player and champion files replaced where they are. The failure
// that save would meet; else a sentence for the sysop when the lock file is open to other users, or empty.
std::string check_saves_can_be_made(Door& door);

} // namespace pegola::records
