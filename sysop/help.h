// pegola-sysop help [SUBCOMMAND]
#pragma once

#include "sysop/subcommands.h"

namespace pegola::sysop {

int run_help(const Invocation& invocation);

} // namespace pegola::sysop
