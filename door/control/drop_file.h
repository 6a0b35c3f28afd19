// The drop file a BBS writes before it starts the door: who calls, for how long, on which port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "door/base/door_state.h"

namespace pegola::control {

struct DropFile {
    std::string caller_name;
    std::int16_t minutes_left = 0;
    std::string port_text;  // "0" for a local caller, "1".."4", or the file's own text
    std::string link_label; // "Local" or "Current"
    GraphicsMode graphics_mode = GraphicsMode::neither;
    bool local_caller = false;
};

// Reads the layout that bbs_type names (WILDCAT, QBBS, SPITFIRE, GAP, PCB; anything else reads as WILDCAT).
// A path that names no file is tried with its file name in any letter case.
DropFile read_drop_file(std::string_view bbs_type, const std::filesystem::path& path);

} // namespace pegola::control
