// pegola-sysop league send|receive|show: this board's month out to its hub or members through the
// mailer's outbound, the league's reports in from its secure inbound, the league table out.
#pragma once

#include <cstdio>

#include "sysop/subcommands.h"

namespace pegola::sysop {

// Runs one of the three; what it did on out, each problem as a line on err.
int run_league_command(const Invocation& invocation, std::FILE* out, std::FILE* err);

int run_league(const Invocation& invocation);

} // namespace pegola::sysop
