// pegola-setup's command line: its options, then the one word it knows, league.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pegola::setup {

enum class SetupAction { questions, league, help, version, refuse };

struct SetupCommand {
    SetupAction action = SetupAction::questions;
    // -C DIR: the door's folder, entered before anything else; the working directory without it.
    std::optional<std::string> folder;
    // For refuse: one line saying what is wrong, with the usage.
    std::string problem;
};

// Reads the arguments (the program's name left out). Options end at the first word, which can only be league,
// and nothing may follow it.
SetupCommand parse_setup_command(const std::vector<std::string>& arguments);

// The text of --help, ending in a line end.
std::string setup_usage_text();

// The text of --version, ending in a line end.
std::string setup_version_line();

} // namespace pegola::setup
