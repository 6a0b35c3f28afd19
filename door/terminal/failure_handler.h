// The single failure handler and its error log.
#pragma once

#include <cstdint>

#include "door/base/door.h"

namespace pegola::terminal {

constexpr const char* error_log_name = "PEGOLA.Err";

// Reports the failure on both screens, appends it to the error log and ends the visit without saving
// (exit reason 0). Code 5 (an invalid argument) is shrugged off and returns.
// A log that cannot be written throws the run-time failure of that write.
void handle_error(Door& door, std::int16_t code);

// The line the error log gets for a failure at that moment.
std::string error_log_line(std::int16_t code, const LocalTime& when);

} // namespace pegola::terminal
