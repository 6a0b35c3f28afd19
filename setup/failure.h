// A file the setup program could not write, and the line that tells the sysop why.
#pragma once

#include <string>

namespace pegola::setup {

// What was being done to the file when the system refused.
enum class FileStep {
    Look,    // searching the working folder for the name
    Create,  // creating the temporary file beside it
    Write,   // writing, flushing to disk or closing the temporary file
    Replace, // putting the temporary file in the file's place
};

struct FileFailure {
    std::string file_name;
    FileStep step;
    int error_number; // the errno value
};

// The door program's failure code for a system error met at that step (53, 57, 61, 70, 75 or 76).
int failure_code(int error_number, FileStep step);

// One line with the failure code, the file and the system's message.
std::string failure_report(const FileFailure& failure);

} // namespace pegola::setup
