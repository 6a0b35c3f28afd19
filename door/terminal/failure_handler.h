// The single failure handler and its error log.
#pragma once

#include <cstdint>

#include "core/data_file_names.h"
#include "door/base/door.h"

namespace pegola::terminal {

using core::error_log_name;

// Reports the failure on both screens, appends it to the error log and ends the visit without saving
// (exit reason 0). Code 5 (an invalid argument) is shrugged off and returns.
// A log that cannot be written throws the run-time failure of that write.
void handle_error(Door& door, std::int16_t code);

// The line the error log gets for a failure at that moment.
std::string error_log_line(std::int16_t code, const LocalTime& when);

} // namespace pegola::terminal
