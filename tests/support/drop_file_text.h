// Drop files and failures as the control tests build and check them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "door/base/run_time_failure.h"

namespace pegola::testing {

// A text drop file whose numbered lines are given; lines not given are empty, up to the highest.
inline std::string numbered_lines(const std::map<int, std::string>& lines)
{
    std::string bytes;
    int last = lines.empty() ? 0 : lines.rbegin()->first;
    for (int n = 1; n <= last; ++n) {
        auto it = lines.find(n);
        bytes += (it == lines.end() ? "" : it->second) + "\r\n";
    }
    return bytes;
}

// A 128-byte PCBoard record of blanks with the given fields in place.
inline std::string pcb_record(char graphics, std::string_view connection, std::string_view name, int minutes, char port)
{
    std::string record(128, ' ');
    record[11] = graphics;
    record.replace(18, connection.size(), connection);
    record.replace(84, name.size(), name);
    record[109] = static_cast<char>(minutes & 0xFF);
    record[110] = static_cast<char>((minutes >> 8) & 0xFF);
    record[125] = port;
    return record;
}

// The failure code the action raised, or -1 when it raised none.
inline std::int16_t failure_code_of(auto&& action)
{
    try {
        action();
    } catch (const RunTimeFailure& failure) {
        return failure.code();
    }
    return -1;
}

} // namespace pegola::testing
