// pegola-sysop watch NODE: the sysop's terminal attached to one node's console.
#pragma once

#include "sysop/subcommands.h"

namespace pegola::sysop {

int run_watch(const Invocation& invocation);

// Leaves the console without touching the visit: Ctrl-].
constexpr char detach_key = 0x1D;

} // namespace pegola::sysop
