// The drop file a BBS writes before it starts the door: who calls, for how long, on which port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "door/base/door_state.h"

namespace pegola::control {

// DOOR32.SYS's comm type: how the BBS connected the caller. Any other text in its line is unknown.
enum class CommType { local, serial, telnet, unknown };

struct DropFile {
    std::string caller_name; // in the form the records keep it (records::name_from_board)
    std::string caller_name_as_given;
    std::int16_t minutes_left = 0;
    std::string port_text;  // "0" for a local caller, "1".."4", or the file's own text
    std::string link_label; // "Local" or "Current"
    GraphicsMode graphics_mode = GraphicsMode::neither;
    bool local_caller = false;
    // The caller's terminal does RIP (DOOR32.SYS emulation 3).
    bool rip = false;
    // The BBS's node the caller is on, as the layout carries it (DOOR32.SYS line 11, Door.sys line 4, the
    // digit of DORINFOn.DEF); empty when it carries none.
    std::string node;

    // DOOR32.SYS only: the line the BBS left open for the door. Judged at start-up, not here, since
    // --stdio makes them irrelevant.
    bool door32 = false;
    CommType comm_type = CommType::local;
    std::string comm_type_text; // line 1, trimmed, for a report
    std::optional<int> handle;  // line 2 as a descriptor number, when it is one
    std::string handle_text;    // line 2, trimmed, for a report
    std::string bbs_software;   // line 4, trimmed: the BBS that wrote the file, as it names itself
};

// Whether a drop file is read with the DOOR32.SYS layout: its name is door32.sys in any letter case.
bool is_door32_name(const std::filesystem::path& path);

// Reads the layout that bbs_type names (WILDCAT, QBBS, SPITFIRE, GAP, PCB; anything else reads as WILDCAT),
// or DOOR32.SYS's own layout when the file is named so, whatever bbs_type says.
// A path that names no file is tried with its file name in any letter case.
DropFile read_drop_file(std::string_view bbs_type, const std::filesystem::path& path);

} // namespace pegola::control
