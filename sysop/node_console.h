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
    // The door takes no connection now (its queue is full: stopped, or wedged); asking again may find it.
    bool queue_full = false;
};

// Connects to node's console in folder and sends request, waiting for neither.
NodeConnection ask_node(const std::filesystem::path& folder, const std::string& node, std::string_view request);

// The nodes whose console socket is in folder, numbers in order and then the others; nothing when
// the folder cannot be read (problem then says why).
std::vector<std::string> nodes_in(const std::filesystem::path& folder, std::string& problem);

// The folder as its sockets can be reached: a path too long for a socket's address is reached from inside
// the folder, which is entered, as the door enters it (the path returned is then absolute). Empty, with
// problem saying why, when it cannot be entered.
std::filesystem::path enter_for_sockets(const std::filesystem::path& folder, std::string& problem);

// What the sysop is told when a door refuses the connection, or has all the connections it takes.
std::string refusal_text(const std::string& node);
std::string busy_text(const std::string& node);
// For a door's first bytes that are one of its refusals, or its answer to a request of another protocol
// version: what the sysop is told; empty for any others.
std::string refusal_in(const std::string& node, std::string_view answer);

} // namespace pegola::sysop
