#include "door/control/drop_file.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "door/base/blanks.h"
#include "door/base/capitals.h"
#include "door/base/number_text.h"
#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"
#include "door/control/known_hosts.h"
#include "door/records/player_name.h"

namespace pegola::control {

namespace {

constexpr std::size_t line_table_size = 60;
constexpr std::size_t pcb_record_size = 128;
// No layout needs more than its first lines; a drop file of endless bytes must not hang the door.
constexpr std::size_t text_drop_file_limit = 4 << 20;
constexpr std::size_t door32_line_count = 11;

class LineTable {
public:
    explicit LineTable(std::string_view bytes)
    {
        auto lines = split_lines(bytes);
        if (lines.size() > line_table_size) lines.resize(line_table_size);
        lines_ = std::move(lines);
    }
    // Line n, counted from 1; a line the file does not have is empty.
    const std::string& operator[](std::size_t n) const
    {
        static const std::string none;
        return n >= 1 && n <= lines_.size() ? lines_[n - 1] : none;
    }
    std::size_t size() const { return lines_.size(); }

private:
    std::vector<std::string> lines_;
};

// Minutes are clamped, not failed: a BBS that grants a sysop 99999 minutes must not break the door.
std::int16_t minutes_minus_two(double minutes) { return to_int16_clamped(minutes - 2); }

// "COM1".."COM4" (with the given suffix) become "1".."4"; any other text stays.
std::string com_port_text(const std::string& line, std::string_view suffix)
{
    for (char digit : {'1', '2', '3', '4'}) {
        if (line == std::string("COM") + digit + std::string(suffix)) return std::string(1, digit);
    }
    return line;
}

void mark_local(DropFile& result)
{
    result.local_caller = true;
    result.port_text = "0";
    result.link_label = "Local";
}

DropFile read_text_layout(std::string_view bbs_type, const LineTable& line)
{
    DropFile result;
    if (bbs_type == "GAP") {
        result.caller_name = trimmed(line[10]);
        result.minutes_left = minutes_minus_two(number_text_value(line[19]));
        std::string graphics = in_capitals(trimmed(line[20]));
        result.graphics_mode = (graphics == "GR" || graphics == "RIP") ? GraphicsMode::colour : GraphicsMode::mono;
        if (line[1] == "COM0:") mark_local(result);
        else result.port_text = com_port_text(line[1], ":");
        result.node = trimmed(line[4]);
    } else if (bbs_type == "SPITFIRE") {
        result.caller_name = trimmed(line[2]);
        result.minutes_left = minutes_minus_two(number_text_value(line[7]));
        result.graphics_mode = line[10] == "TRUE" ? GraphicsMode::colour : GraphicsMode::mono;
        if (number_text_value(line[5]) == 0) {
            mark_local(result);
        } else {
            double port = number_text_value(line[6]);
            if (port == 1 || port == 2 || port == 3 || port == 4)
                result.port_text = std::to_string(static_cast<int>(port));
        }
    } else if (bbs_type == "QBBS") {
        result.caller_name = std::string(trimmed(line[7])) + " " + std::string(trimmed(line[8]));
        result.minutes_left = minutes_minus_two(number_text_value(line[12]));
        result.graphics_mode = without_leading_blanks(line[10]) == "0" ? GraphicsMode::mono : GraphicsMode::colour;
        if (line[4] == "COM0") mark_local(result);
        else result.port_text = com_port_text(line[4], "");
    } else {
        result.caller_name = trimmed(line[1]);
        result.minutes_left = minutes_minus_two(number_text_value(line[5]));
        result.graphics_mode = graphics_mode_from(line[6]);
        if (line[28] == "LOCAL") mark_local(result);
        else result.port_text = com_port_text(line[29], "");
    }
    if (!result.local_caller) result.link_label = "Current";
    return result;
}

DropFile read_pcb_record(std::string_view record, const std::filesystem::path& path)
{
    if (record.size() < pcb_record_size)
        throw RunTimeFailure(failure::input_past_end, "the PCBoard drop file " + path.string() + " is " +
                                                          std::to_string(record.size()) +
                                                          " bytes, shorter than one record");
    DropFile result;
    result.caller_name = trimmed(record.substr(84, 25));
    auto low = static_cast<unsigned char>(record[109]);
    auto high = static_cast<unsigned char>(record[110]);
    auto minutes = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    result.minutes_left = minutes_minus_two(minutes);
    result.graphics_mode = in_capitals(record.substr(11, 1)) == "Y" ? GraphicsMode::colour : GraphicsMode::mono;
    if (in_capitals(record.substr(18, 5)) == "LOCAL") {
        mark_local(result);
    } else {
        char port = record[125];
        if (port >= '1' && port <= '4') result.port_text = std::string(1, port);
        result.link_label = "Current";
    }
    return result;
}

// A descriptor's number: decimal digits only, no sign or blank inside, within an int.
std::optional<int> descriptor_number(std::string_view text)
{
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

CommType comm_type_from(std::string_view text)
{
    if (text == "0") return CommType::local;
    if (text == "1") return CommType::serial;
    if (text == "2") return CommType::telnet;
    return CommType::unknown;
}

// A DOOR32.SYS value without the blanks and tabs a board (or a sysop's editor) may leave around it.
std::string_view value(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// An editor of today may begin the file with UTF-8's byte-order mark; it is no part of the first line.
std::string_view without_byte_order_mark(std::string_view bytes)
{
    constexpr std::string_view mark = "\xef\xbb\xbf";
    if (bytes.starts_with(mark)) bytes.remove_prefix(mark.size());
    return bytes;
}

DropFile read_door32(const LineTable& line, const std::filesystem::path& path)
{
    if (line.size() < door32_line_count)
        throw RunTimeFailure(failure::input_past_end, "the DOOR32.SYS drop file " + path.string() + " has " +
                                                          std::to_string(line.size()) + " lines, fewer than its " +
                                                          std::to_string(door32_line_count));
    DropFile result;
    result.door32 = true;
    // Callers of a modern board know each other by handle, and the bulletins are public.
    std::string_view handle_name = value(line[7]);
    result.caller_name = std::string(handle_name.empty() ? value(line[6]) : handle_name);
    result.bbs_software = std::string(value(line[4]));
    // Whole minutes only: a caller must not be given time the board did not grant.
    const double time_left = number_text_value(value(line[9]));
    result.minutes_left =
        minutes_minus_two(time_left_in_seconds(result.bbs_software) ? std::floor(time_left / 60) : time_left);
    switch (to_int16_clamped(number_text_value(value(line[10])))) {
    case 1:                                                     // ANSI
    case 2:                                                     // Avatar
    case 4: result.graphics_mode = GraphicsMode::colour; break; // MaxGfx
    case 3:
        result.graphics_mode = GraphicsMode::colour;
        result.rip = true;
        break;
    default: result.graphics_mode = GraphicsMode::mono; break; // 0 ASCII, and what no board writes
    }
    result.comm_type_text = std::string(value(line[1]));
    result.comm_type = comm_type_from(result.comm_type_text);
    result.handle_text = std::string(value(line[2]));
    result.handle = descriptor_number(result.handle_text);
    result.node = value(line[11]);
    if (result.comm_type == CommType::local) mark_local(result);
    else result.link_label = "Current";
    return result;
}

} // namespace

bool is_door32_name(const std::filesystem::path& path)
{
    return same_ignoring_case(path.filename().string(), "door32.sys");
}

namespace {

DropFile read_layout(std::string_view bbs_type, const std::filesystem::path& path)
{
    std::filesystem::path found = resolve_any_case(path);
    if (is_door32_name(path))
        return read_door32(LineTable(without_byte_order_mark(read_whole_file(found, text_drop_file_limit))), found);
    if (bbs_type == "PCB") return read_pcb_record(read_whole_file(found, pcb_record_size), found);
    DropFile result = read_text_layout(bbs_type, LineTable(read_whole_file(found, text_drop_file_limit)));
    // QuickBBS names the file by its node: DORINFO3.DEF; DORINFO1.DEF may also stand for any single node.
    const std::string name = in_capitals(found.filename().string());
    if (bbs_type == "QBBS" && name.size() == 12 && name.starts_with("DORINFO") && name.ends_with(".DEF"))
        result.node = name.substr(7, 1);
    return result;
}

} // namespace

DropFile read_drop_file(std::string_view bbs_type, const std::filesystem::path& path)
{
    DropFile drop = read_layout(bbs_type, path);
    // A board of today may store its callers' names in UTF-8; the door's screens, records and bulletins are
    // code page 437, in which the name is kept from here on.
    drop.caller_name_as_given = drop.caller_name;
    drop.caller_name = records::name_from_board(drop.caller_name);
    return drop;
}

} // namespace pegola::control
