// Outside text (an argument, a drop file's field, a path) as a one-line report for the sysop shows it: a line a
// megabyte long would bury the report, and control bytes would move the cursor of the terminal it is read on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pegola::core {

// What a report shows of a path: the longest file name the system takes, while a path can be longer still.
constexpr std::size_t longest_path_shown = 255;

// The first longest bytes with each control byte as '?', and "..." after them when the text was longer.
inline std::string shown_in_report(std::string_view text, std::size_t longest = 40)
{
    std::string shown(text.substr(0, longest));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text.size() > longest ? shown + "..." : shown;
}

} // namespace pegola::core
