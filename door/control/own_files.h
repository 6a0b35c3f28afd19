// The files the door itself reads and writes, which no report may ever be written into.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "door/base/door_state.h"

namespace pegola::control {

// In folder: the data files (player, champion, error log, lock), the instructions, board.txt, the port
// override files and the FOSSIL marker, each as found in any letter case; the configuration file as
// given (configuration_path, empty for LOCAL), the drop file and the two bulletins the state names.
std::vector<std::filesystem::path> door_own_files(const DoorState& state, const std::filesystem::path& folder,
                                                  std::string_view configuration_path);

// The one of files that path is: the same device and inode, whatever links lead to either (a hard link
// is one file too); or, where path names nothing yet, the same place. nullopt when it is none of them.
std::optional<std::filesystem::path> same_file_as_any(const std::filesystem::path& path,
                                                      const std::vector<std::filesystem::path>& files);

} // namespace pegola::control
