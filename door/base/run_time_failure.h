// Run-time failures: the expected system failures of a visit, each carrying the door's failure code.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace pegola {

namespace failure {
constexpr std::int16_t illegal_function_call = 5;
constexpr std::int16_t overflow = 6;
constexpr std::int16_t out_of_memory = 7;
constexpr std::int16_t index_out_of_range = 9;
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

// Thrown by the failing step; the failure handler reports it and ends the visit.
class RunTimeFailure : public std::exception {
public:
    RunTimeFailure(std::int16_t code, std::string detail) : code_(code), detail_(std::move(detail)) {}
    std::int16_t code() const { return code_; }
    // What failed, for the sysop's eyes only (a path and the system's message); never sent to the caller.
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override { return detail_.c_str(); }

private:
    std::int16_t code_;
    std::string detail_;
};

// The failure code that best names a failed system call's errno.
std::int16_t failure_code_for_errno(int error_number);

// Throws the run-time failure for errno after an operation on path failed.
[[noreturn]] void fail_for_errno(int error_number, const std::string& what);

} // namespace pegola
