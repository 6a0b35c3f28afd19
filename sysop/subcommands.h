// The table of pegola-sysop's subcommands. Each subcommand lives in its own file and adds one row here.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pegola::sysop {

// Exit statuses of pegola-sysop.
namespace sysop_status {
constexpr int done = 0;
constexpr int failed = 1;            // said on standard error: a node not in the door, refused, a console gone
constexpr int bad_command_line = 64; // sysexits' EX_USAGE, as the door has it
constexpr int try_later = 75;        // sysexits' EX_TEMPFAIL: the data lock was held past the wait's bound
} // namespace sysop_status

struct Invocation {
    std::filesystem::path folder;
    std::vector<std::string> arguments;
};

struct Subcommand {
    std::string_view name;
    std::string_view synopsis; // the words it takes, after its name
    std::string_view summary;  // what it does, one line
    std::string_view details;  // more lines for its own help; may be empty
    int (*run)(const Invocation&);
};

std::span<const Subcommand> subcommands();
// One line on standard error, "pegola-sysop: " in front.
void say(const std::string& text);
// nullptr when there is none of that name.
const Subcommand* subcommand_named(std::string_view name);

} // namespace pegola::sysop
