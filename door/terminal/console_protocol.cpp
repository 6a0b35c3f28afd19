/*
 * Turns the console's messages into bytes and back, without touching a socket or keeping state
 * between calls. Screens travel as blocks of one fixed size, summaries as a line of tab-separated
 * fields, and each writer has a reader that must follow the same order. The readers return nullopt
 * for input that does not fit.
 */
#include "door/terminal/console_protocol.h"

#include <charconv>
#include <vector>

namespace pegola::terminal::console_protocol {

namespace {

std::string field(std::string_view text)
{
    std::string clean(text);
    // Tabs and line ends must go, or a text could add a field or end the line early. The cast
    // keeps bytes from 128 up, which a signed char would make negative and so blank.
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return clean;
}

} // namespace

std::string snapshot_of(const ScreenGrid& grid)
{
    std::string bytes;
    bytes.reserve(snapshot_size);
    bytes += snapshot_mark;
    bytes += static_cast<char>(grid.cursor_row);
    bytes += static_cast<char>(grid.cursor_col);
    bytes += static_cast<char>(grid.cursor_visible ? 1 : 0);
    for (const auto& row : grid.cells)
        for (const Cell& cell : row) {
            bytes += static_cast<char>(cell.glyph);
            bytes += static_cast<char>(cell.attribute.value);
        }
    return bytes;
}

std::optional<ScreenGrid> grid_of(std::string_view snapshot)
{
    // The exact size keeps every read below in range: four bytes of head, then two for each cell.
    if (snapshot.size() != snapshot_size || snapshot[0] != snapshot_mark) return std::nullopt;
    ScreenGrid grid;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(snapshot[at]); };
    grid.cursor_row = byte(1);
    grid.cursor_col = byte(2);
    // The cursor counts from 1, so a zero row or column is rejected too.
    if (grid.cursor_row < 1 || grid.cursor_row > screen_rows || grid.cursor_col < 1 || grid.cursor_col > screen_cols ||
        byte(3) > 1)
        return std::nullopt;
    grid.cursor_visible = byte(3) == 1;
    std::size_t at = 4;
    for (auto& row : grid.cells)
        for (Cell& cell : row) {
            cell.glyph = byte(at++);
            cell.attribute.value = byte(at++);
        }
    return grid;
}

std::string summary_line(const NodeSummary& summary)
{
    return field(summary.node) + '\t' + field(summary.caller_name.substr(0, longest_name)) + '\t' +
           std::to_string(summary.minutes_left) + '\t' + field(summary.stage) + '\t' + field(summary.since) + '\n';
}

std::optional<NodeSummary> summary_of(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::vector<std::string_view> fields;
    // Empty fields count: a line with four tabs gives five fields, even with nothing between them.
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 5) return std::nullopt;
    NodeSummary summary;
    summary.node = fields[0];
    summary.caller_name = fields[1];
    const auto [end, error] =
        std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), summary.minutes_left);
    // The whole field must be a number: "12x" stops at the x and is rejected, as are an empty
    // field and one too large for an int.
    if (error != std::errc{} || end != fields[2].data() + fields[2].size()) return std::nullopt;
    summary.stage = fields[3];
    summary.since = fields[4];
    return summary;
}

namespace {

constexpr std::string_view version_word = "version ";

} // namespace

std::string other_version_answer() { return std::string(version_word) + std::to_string(version) + "\n"; }

bool asks_in_another_version(std::string_view line)
{
    // This version's own requests also have a blank after the word, so they must be ruled out
    // before the loop.
    if (line == watch_request || line == who_request) return false;
    // "watch\n" matches by its length and "watch 1\n" by the blank; "watcher\n" matches neither
    // way.
    for (std::string_view word : {std::string_view("watch"), std::string_view("who")})
        if (line.starts_with(word) && (line.size() == word.size() + 1 || line[word.size()] == ' ')) return true;
    return false;
}

std::optional<int> version_in(std::string_view answer)
{
    if (!answer.starts_with(version_word)) return std::nullopt;
    answer.remove_prefix(version_word.size());
    int number = 0;
    std::size_t digits = 0;
    // Six digits at most, so the int cannot overflow; whatever follows them is ignored, and
    // "version 12\n" gives 12.
    while (digits < answer.size() && digits < 6 && answer[digits] >= '0' && answer[digits] <= '9')
        number = number * 10 + (answer[digits++] - '0');
    if (digits == 0) return std::nullopt;
    return number;
}

} // namespace pegola::terminal::console_protocol
