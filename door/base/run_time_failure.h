// Run-time failures: the expected system failures of a visit, each carrying the door's failure code.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/failure_code.h"

namespace pegola {

namespace failure = core::failure;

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

// The failure code for a system error, from the one table the setup program reports by as well.
using core::failure_code_for_errno;

// Throws the run-time failure for errno after an operation on path failed.
[[noreturn]] void fail_for_errno(int error_number, const std::string& what);

} // namespace pegola
