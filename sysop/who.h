// pegola-sysop who: the nodes in the door now, one line each.
#pragma once

#include <string>
#include <vector>

#include "door/terminal/console_protocol.h"
#include "sysop/subcommands.h"

namespace pegola::sysop {

int run_who(const Invocation& invocation);

// The table who prints: a heading and one row per node, names shown as UTF-8.
std::string who_table(const std::vector<terminal::console_protocol::NodeSummary>& nodes);

} // namespace pegola::sysop
