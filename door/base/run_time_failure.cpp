/*
 * Turns an errno value into a thrown failure, appending the system's message to what.
 */
#include "door/base/run_time_failure.h"

#include <cstring>

namespace pegola {

void fail_for_errno(int error_number, const std::string& what)
{
    throw RunTimeFailure(failure_code_for_errno(error_number), what + ": " + std::strerror(error_number));
}

} // namespace pegola
