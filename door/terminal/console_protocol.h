// What a door and pegola-sysop say to each other over a node's console socket.
//
// The tool connects and sends one request line, a word and the protocol's version: "watch 2\n" or "who 2\n".
// A door that refuses the peer writes "refused\n" and closes; one that has all the connections it takes
// writes "busy\n" and closes; one that speaks another version of the protocol (a request of another version,
// or of none, as the first tools sent) writes "version N\n" with its own and closes, and the tool says so
// instead of misreading what it would have sent. To "who" it answers one line of tab-separated fields and
// closes. To "watch" it sends the whole console at once and again after every change, and takes "f10\n"
// (the sysop's key) from the watcher; everything else a watcher sends is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/terminal/screen_grid.h"

namespace pegola::terminal::console_protocol {

// Raised whenever what a door and the tool say to each other changes, requests and drawings alike.
constexpr int version = 2;
constexpr std::string_view watch_request = "watch 2\n";
constexpr std::string_view who_request = "who 2\n";
constexpr std::string_view sysop_key_request = "f10\n";
constexpr std::string_view refusal = "refused\n";
constexpr std::string_view busy = "busy\n";
constexpr std::size_t longest_request = 16;

// The answer to a request of another version: "version N\n" with the door's own.
std::string other_version_answer();
// Whether a request line asks for watch or who in a version other than this one (or in none).
bool asks_in_another_version(std::string_view line);
// The version an answer names when it is other_version_answer's (from a door of any version).
std::optional<int> version_in(std::string_view answer);

// The console as sent: 'S', the cursor's row, column and visibility, then each cell's glyph and attribute.
constexpr char snapshot_mark = 'S';
constexpr std::size_t snapshot_size = 4 + 2 * screen_rows * screen_cols;
std::string snapshot_of(const ScreenGrid& grid);
// The grid of a snapshot's bytes (snapshot_size of them, starting with the mark); nullopt if they are not one.
std::optional<ScreenGrid> grid_of(std::string_view snapshot);

// The answer to "who".
struct NodeSummary {
    std::string node;
    std::string caller_name; // code page 437, as the drop file has it
    int minutes_left = 0;
    std::string stage;
    std::string since; // HH:MM, the door's local time
};
// One line, ending in a line end; tabs and control bytes in the fields become blanks, and a name is cut
// at longest_name bytes (a drop file's handle line may be as long as the file).
constexpr std::size_t longest_name = 40;
std::string summary_line(const NodeSummary& summary);
// nullopt when the line is not one of five fields.
std::optional<NodeSummary> summary_of(std::string_view line);

} // namespace pegola::terminal::console_protocol
