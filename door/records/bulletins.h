// The two score bulletins the BBS shows its callers.
#pragma once

#include "door/control/door.h"

namespace pegola::records {

using control::Door;

// The colour bulletin unless its path is NONE, then the plain one unless its path is NONE.
void write_bulletins(Door& door);

} // namespace pegola::records
