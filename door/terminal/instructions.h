// The instructions viewer: the file PEGOLA.HLP sent as stored, then a key.
#pragma once

#include "door/base/door.h"

namespace pegola::terminal {

constexpr const char* instructions_file_name = "PEGOLA.HLP";

// A missing file is a run-time failure (file not found).
void show_instructions(Door& door);

} // namespace pegola::terminal
