// The failure codes the sysop is told, and the one table that turns a system error into one of them.
#pragma once

#include <cstdint>
#include <filesystem>

namespace pegola::core {

namespace failure {
constexpr std::int16_t illegal_function_call = 5;
constexpr std::int16_t overflow = 6;
constexpr std::int16_t out_of_memory = 7;
constexpr std::int16_t index_out_of_range = 9;
constexpr std::int16_t out_of_string_space = 14;
// An exception of a kind the door does not expect: none of the other codes says what it was.
constexpr std::int16_t internal_error = 51;
constexpr std::int16_t bad_file_name_or_number = 52;
constexpr std::int16_t file_not_found = 53;
constexpr std::int16_t device_io_error = 57;
constexpr std::int16_t disk_full = 61;
constexpr std::int16_t input_past_end = 62;
constexpr std::int16_t bad_file_name = 64;
constexpr std::int16_t too_many_files = 67;
constexpr std::int16_t permission_denied = 70;
constexpr std::int16_t path_file_access_error = 75;
constexpr std::int16_t path_not_found = 76;
} // namespace failure

// What was being done to a file when the system refused.
enum class FileStep {
    look,    // searching its folder for the name
    read,    // opening or reading it
    create,  // creating the temporary file beside it
    write,   // writing, syncing or closing the file or its temporary
    replace, // renaming the temporary into the file's place
    remove,  // removing it
};

// A step on a file that the system refused: what every program of the tree reports a file failure by.
struct FileError {
    FileStep step;
    int error_number;           // the errno value
    std::filesystem::path path; // the file or folder the step failed on
};

// The failure code that best names a failed file operation's errno.
std::int16_t failure_code_for_errno(int error_number);

// The same, knowing the step: creating in or searching a folder says "no such file" only when the
// folder itself is missing.
std::int16_t failure_code(int error_number, FileStep step);

} // namespace pegola::core
