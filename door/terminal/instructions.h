// The instructions viewer: the file PEGOLA.HLP sent as stored, then a key.
#pragma once

#include "core/data_file_names.h"
#include "door/base/door.h"

namespace pegola::terminal {

using core::instructions_file_name;

// A missing file is a run-time failure (file not found).
void show_instructions(Door& door);

} // namespace pegola::terminal
