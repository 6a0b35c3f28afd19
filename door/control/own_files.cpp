/*
 * Builds the list of paths the door itself uses, then tells whether another path leads to one of
 * them. Paths go into the list whether or not a file is there yet, so the comparison has two ways
 * to match: by file identity when both exist, by resolved location when neither does.
 */
#include "door/control/own_files.h"

#include <sys/stat.h>

#include "core/data_file_names.h"
#include "door/base/capitals.h"
#include "door/base/text_file.h"

namespace pegola::control {

namespace {

// Bulletin paths hold NONE when the visit is local; without this test it would be joined to the
// folder as a file name.
bool names_a_file(const std::string& path) { return !path.empty() && in_capitals(path) != "NONE"; }

std::filesystem::path in_folder(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    // An absolute path is taken without the folder.
    return resolve_any_case(path.is_relative() ? folder / path : path);
}

// Where the path leads, for a file that is not there: its folder made absolute, links followed.
std::filesystem::path place_of(const std::filesystem::path& path)
{
    std::error_code error;
    // The part of the path that exists has its links resolved; the missing rest is only tidied as
    // text.
    std::filesystem::path place = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path.lexically_normal() : place;
}

} // namespace

std::vector<std::filesystem::path> door_own_files(const DoorState& state, const std::filesystem::path& folder,
                                                  std::string_view configuration_path)
{
    std::vector<std::filesystem::path> files;
    for (const char* name : {core::player_file_name, core::champion_file_name, core::error_log_name,
                             core::data_lock_name, core::instructions_file_name, core::board_type_file_name,
                             core::configuration_file_name, "PORT3.TXT", "PORT4.TXT", "FOSSIL.txt"})
        files.push_back(in_folder(folder, name));
    if (!configuration_path.empty()) files.push_back(in_folder(folder, std::filesystem::path(configuration_path)));
    for (const std::string* path : {&state.drop_file_path, &state.color_bulletin_path, &state.mono_bulletin_path})
        if (names_a_file(*path)) files.push_back(in_folder(folder, *path));
    return files;
}

std::optional<std::filesystem::path> same_file_as_any(const std::filesystem::path& path,
                                                      const std::vector<std::filesystem::path>& files)
{
    struct stat target {};
    const bool there = ::stat(path.c_str(), &target) == 0;
    // Worked out once, and only for a missing target, since an existing one is matched by inode.
    const std::filesystem::path place = there ? std::filesystem::path() : place_of(path);
    for (const auto& file : files) {
        struct stat own {};
        // When just one of the two exists, neither branch matches.
        if (::stat(file.c_str(), &own) == 0) {
            // Inode numbers repeat across file systems, so the device must agree too.
            if (there && own.st_dev == target.st_dev && own.st_ino == target.st_ino) return file;
        } else if (!there && place_of(file) == place) {
            return file;
        }
    }
    return std::nullopt;
}

} // namespace pegola::control
