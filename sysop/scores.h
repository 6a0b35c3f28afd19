// pegola-sysop scores json|html|text: the door's scores on standard output.
#pragma once

#include <cstdio>

#include "sysop/subcommands.h"

namespace pegola::sysop {

// Prints the scores of the door's folder in the format the one word names; on a failure one line on
// err and nothing on out.
int print_scores(const Invocation& invocation, std::FILE* out, std::FILE* err);

int run_scores(const Invocation& invocation);

} // namespace pegola::sysop
