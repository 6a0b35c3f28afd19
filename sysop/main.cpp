// pegola-sysop: the sysop's tool beside the door. Each subcommand attaches to the doors that run in one
// door's folder, or reads what they keep there.
#include <cstdio>
#include <string>
#include <vector>

#include "door/base/door_state.h"
#include "sysop/command_line.h"
#include "sysop/subcommands.h"

int main(int argc, char** argv)
try {
    using namespace pegola::sysop;
    const SysopCommand command = parse_sysop_command(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case CommandAction::help:
        std::fputs(
            (command.subcommand.empty() ? sysop_usage_text() : subcommand_usage_text(command.subcommand)).c_str(),
            stdout);
        return sysop_status::done;
    case CommandAction::version:
        std::fprintf(stdout, "pegola-sysop (%s %s)\n", pegola::game_title, pegola::version_text);
        return sysop_status::done;
    case CommandAction::refuse: say(command.problem); return sysop_status::bad_command_line;
    case CommandAction::run: break;
    }
    return subcommand_named(command.subcommand)->run(Invocation{command.folder, command.arguments});
} catch (...) {
    std::fputs("pegola-sysop: stopped by a failure that could not be reported\n", stderr);
    return pegola::sysop::sysop_status::failed;
}
