// The instructions file the door shows its callers, brought into a folder that has none.
#pragma once

#include "core/expected.h"
#include "setup/failure.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pegola::setup {

// The folders that may hold the instructions to copy, searched in order: the data folder installed
// beside the program, then, for a program run from its build folder, the source tree's data/.
std::vector<std::filesystem::path> instructions_sources();

struct InstructionsOutcome {
    enum class Kind { copied, already_there, not_found };
    Kind kind;
    std::filesystem::path copied_from;           // when copied
    std::vector<std::filesystem::path> searched; // when not found
};

// Copies PEGOLA.HLP from the first of sources that has it into the working folder, unless the folder
// already holds one in any letter case, which is then left untouched.
core::Expected<InstructionsOutcome, FileError> bring_instructions(const std::vector<std::filesystem::path>& sources);

// The line that tells the sysop what became of the instructions; empty when nothing was done.
std::string instructions_line(const InstructionsOutcome& outcome);

} // namespace pegola::setup
