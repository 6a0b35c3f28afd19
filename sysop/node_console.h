// One node's console in the door's folder, as pegola-sysop reaches it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/descriptor.h"

namespace pegola::sysop {

struct NodeConnection {
    core::Descriptor socket;
    // Why there is none, as one sentence; empty when connected.
    std::string problem;
    // There is no socket for the node, or only one that a door which is gone left behind.
    bool node_absent = false;
};

// Connects to node's console in folder and sends request.
NodeConnection ask_node(const std::filesystem::path& folder, const std::string& node, std::string_view request);

// The nodes whose console socket is in folder, numbers in order and then the others; nothing when
// the folder cannot be read (problem then says why).
std::vector<std::string> nodes_in(const std::filesystem::path& folder, std::string& problem);

// What the sysop is told when a door refuses the connection.
std::string refusal_text(const std::string& node);

} // namespace pegola::sysop
