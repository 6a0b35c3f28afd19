// A file the setup program could not write, and the line that tells the sysop why.
#pragma once

#include <string>

#include "core/failure_code.h"

namespace pegola::setup {

using core::FileStep;

struct FileFailure {
    std::string file_name;
    FileStep step;
    int error_number; // the errno value
};

// The door program's failure code for a system error met at that step (53, 57, 61, 70, 75, 76 ...),
// from the table the door reports by.
using core::failure_code;

// One line with the failure code, the file and the system's message.
std::string failure_report(const FileFailure& failure);

} // namespace pegola::setup
