#include "sysop/subcommands.h"

#include <array>

#include "sysop/help.h"

namespace pegola::sysop {

namespace {

constexpr std::array table{
    Subcommand{"help", "[SUBCOMMAND]", "shows how pegola-sysop, or one subcommand, is used", "", run_help},
};

} // namespace

std::span<const Subcommand> subcommands() { return table; }

const Subcommand* subcommand_named(std::string_view name)
{
    for (const Subcommand& subcommand : table)
        if (subcommand.name == name) return &subcommand;
    return nullptr;
}

} // namespace pegola::sysop
