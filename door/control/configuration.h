// The configuration file and the small optional files in the door's folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "door/base/door.h"

namespace pegola::control {

// Lines 1 to 8 into the eight configuration values; fewer than eight lines is a run-time failure. A
// name without a folder that is not there as typed is found in the door's folder in any letter case.
void read_configuration_file(Door& door, const std::filesystem::path& path);
// The board type file's first line (board.txt in any letter case) in capitals into bbs_type; "WILDCAT" when there is no
// such file.
void read_board_type_file(Door& door);
// PORT3.TXT or PORT4.TXT: port_text, port_number and port_irq from its two lines.
void apply_port_override_file(Door& door, std::string_view name);
// FOSSIL.txt exists: only its presence counts.
bool fossil_marker_present(const Door& door);
// An ordinary file of that name in the door's folder, its letter case ignored.
bool file_exists(const Door& door, std::string_view name);

} // namespace pegola::control
