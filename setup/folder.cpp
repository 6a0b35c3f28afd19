#include "setup/folder.h"

#include <cerrno>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "core/atomic_replace.h"
#include "core/folder_lookup.h"

namespace pegola::setup {

namespace {

// 0666 lets the umask decide, as for any new file: the BBS may run the door as another user.
constexpr mode_t new_file_mode = 0666;

FileFailure failure_of(const std::string& name, const core::FileError& error)
{
    return FileFailure{name, error.step, error.error_number};
}

} // namespace

std::optional<FileFailure> replace_file(const std::string& name, std::string_view bytes)
{
    if (auto error = core::replace_file(name, bytes, {new_file_mode})) return failure_of(name, *error);
    return std::nullopt;
}

std::optional<FileFailure> replace_file_any_case(const std::string& name, std::string_view bytes)
{
    std::error_code error;
    std::vector<std::string> names = core::names_in_any_case(".", name, error);
    if (error) return FileFailure{name, FileStep::look, error.value()};
    auto is_folder = [](const std::string& entry) {
        std::error_code ignored;
        return std::filesystem::symlink_status(entry, ignored).type() == std::filesystem::file_type::directory;
    };
    std::erase_if(names, is_folder);
    // With no file of the name, the exact name is written; a folder standing there then says why not.
    const std::string target = names.empty() ? name : names.front();
    if (std::optional<FileFailure> failure = replace_file(target, bytes)) return failure;
    for (std::size_t i = 1; i < names.size(); ++i)
        if (::unlink(names[i].c_str()) != 0 && errno != ENOENT) return FileFailure{names[i], FileStep::remove, errno};
    if (names.size() > 1) (void)core::sync_folder(".");
    return std::nullopt;
}

std::variant<Creation, FileFailure> create_file_once(const std::string& name, std::string_view bytes)
{
    std::optional<bool> exists = exists_in_any_case(name);
    if (!exists) return FileFailure{name, FileStep::look, errno};
    if (*exists) return Creation::already_there;

    auto written = core::write_temporary(".", name, bytes, new_file_mode, name);
    if (auto* error = std::get_if<core::FileError>(&written)) return failure_of(name, *error);
    const std::string temporary = std::get<std::filesystem::path>(written).string();

    // link, unlike rename, refuses to replace a file that appeared since the search.
    int linked = ::link(temporary.c_str(), name.c_str());
    int error_number = errno;
    if (linked != 0 && (error_number == EPERM || error_number == EOPNOTSUPP)) {
        // Folders without hard links (FAT) fall back to rename, the search above being the guard.
        linked = ::rename(temporary.c_str(), name.c_str());
        error_number = errno;
    }
    ::unlink(temporary.c_str());
    if (linked != 0) {
        if (error_number == EEXIST) return Creation::already_there;
        return FileFailure{name, FileStep::replace, error_number};
    }
    (void)core::sync_folder(".");
    return Creation::created;
}

std::optional<bool> exists_in_any_case(std::string_view name)
{
    std::error_code error;
    bool found = !core::names_in_any_case(".", name, error).empty();
    if (error) {
        errno = error.value();
        return std::nullopt;
    }
    return found;
}

} // namespace pegola::setup
