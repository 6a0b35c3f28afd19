/*
 * Prints the general usage text or one subcommand's on standard output, and answers a surplus word
 * or an unknown name with a bad command line status.
 */
#include "sysop/help.h"

#include <cstdio>

#include "sysop/command_line.h"

namespace pegola::sysop {

int run_help(const Invocation& invocation)
{
    if (invocation.arguments.size() > 1) {
        say("help takes one subcommand's name at most");
        return sysop_status::bad_command_line;
    }
    // Checked first because subcommand_usage_text answers an unknown name with the general text,
    // which would hide the mistake.
    if (!invocation.arguments.empty() && !subcommand_named(invocation.arguments[0])) {
        say("no subcommand '" + shown(invocation.arguments[0]) + "'");
        return sysop_status::bad_command_line;
    }
    const std::string text =
        invocation.arguments.empty() ? sysop_usage_text() : subcommand_usage_text(invocation.arguments[0]);
    std::fputs(text.c_str(), stdout);
    return sysop_status::done;
}

} // namespace pegola::sysop
