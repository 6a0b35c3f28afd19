// The month's ranking as the caller sees it.
#pragma once

#include "door/base/door.h"

namespace pegola::records {

// Sorts the table, lists every player with a pause after each 21 rows, and returns after the last pause.
void show_scores(Door& door);

} // namespace pegola::records
