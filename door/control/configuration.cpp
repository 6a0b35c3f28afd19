#include "door/control/configuration.h"

#include <string>
#include <vector>

#include "core/data_file_names.h"
#include "door/base/capitals.h"
#include "door/base/number_text.h"
#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"

namespace pegola::control {

namespace {

// The files here are a few lines long; a name that leads to something endless must not hang start-up.
// The bound leaves room for every line of the configuration to be a megabyte long, so a long line is
// never cut and misread as a file with too few lines.
constexpr std::size_t small_file_limit = 16 << 20;

std::vector<std::string> lines_of(const std::filesystem::path& path, std::size_t needed, const char* what)
{
    std::vector<std::string> lines = split_lines(read_whole_file(path, small_file_limit));
    if (lines.size() < needed)
        throw RunTimeFailure(failure::input_past_end, std::string(what) + " " + path.string() + " has " +
                                                          std::to_string(lines.size()) + " lines, needs " +
                                                          std::to_string(needed));
    return lines;
}

} // namespace

bool file_exists(const Door& door, std::string_view name)
{
    return find_file_any_case(door.work_dir, name).has_value();
}

void read_configuration_file(Door& door, const std::filesystem::path& path)
{
    std::filesystem::path resolved = path.is_relative() ? door.work_dir / path : path;
    // A bare name typed for a DOS board (PEGOLA.CFG for Pegola.cfg) is a file of the door's folder,
    // found as the others are; a path with a folder is the sysop's own and taken as typed.
    std::error_code error;
    if (path.has_filename() && !path.has_parent_path() &&
        std::filesystem::symlink_status(resolved, error).type() == std::filesystem::file_type::not_found) {
        if (auto found = find_file_any_case(door.work_dir, path.filename().string())) resolved = *found;
    }
    auto lines = lines_of(resolved, 8, "the configuration file");
    auto& s = door.state;
    s.bbs_name = lines[0];
    s.sysop_first_name = lines[1];
    s.sysop_last_name = lines[2];
    s.drop_file_path = lines[3];
    s.color_bulletin_path = lines[4];
    s.mono_bulletin_path = lines[5];
    s.plays_per_game = lines[6];
    s.games_per_day = lines[7];
}

void read_board_type_file(Door& door)
{
    auto path = find_file_any_case(door.work_dir, core::board_type_file_name);
    if (!path) {
        door.state.bbs_type = "WILDCAT";
        return;
    }
    door.state.bbs_type = in_capitals(lines_of(*path, 1, "the board type file")[0]);
}

void apply_port_override_file(Door& door, std::string_view name)
{
    auto path = find_file_any_case(door.work_dir, name);
    const std::filesystem::path file = path ? *path : door.file(std::string(name));
    auto lines = lines_of(file, 2, "the port file");
    auto& s = door.state;
    s.port_text = lines[0];
    const auto number_of_line = [&](std::size_t line, auto convert) {
        try {
            return convert(number_text_value(lines[line - 1]));
        } catch (const RunTimeFailure& failure) {
            throw RunTimeFailure(failure.code(),
                                 file.string() + ", line " + std::to_string(line) + ": " + failure.detail());
        }
    };
    s.port_number = number_of_line(1, [](double value) { return to_uint16(value); });
    s.port_irq = number_of_line(2, [](double value) { return to_int16(value); });
}

bool fossil_marker_present(const Door& door) { return file_exists(door, "FOSSIL.txt"); }

} // namespace pegola::control
