// A file the setup program could not write, and the line that tells the sysop why.
#pragma once

#include <string>

#include "core/failure_code.h"

namespace pegola::setup {

using core::FileStep;
// The file a step failed on is the name the sysop knows it by: the one setup was asked to write.
using core::FileError;

// The door program's failure code for a system error met at that step (53, 57, 61, 70, 75, 76 ...),
// from the table the door reports by.
using core::failure_code;

// One line with the failure code, the file and the system's message.
std::string failure_report(const FileError& failure);

} // namespace pegola::setup
