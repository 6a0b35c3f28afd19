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

// The failure as the sysop is told it: of the file setup was asked to write, not the folder or the link
// target the step met.
core::Unexpected<FileError> failure_of(const std::string& name, const FileError& error)
{
    return core::Unexpected(FileError{error.step, error.error_number, name});
}

} // namespace

core::Expected<void, FileError> replace_file(const std::string& name, std::string_view bytes)
{
    if (auto replaced = core::replace_file(name, bytes, {new_file_mode}); !replaced)
        return failure_of(name, replaced.error());
    return {};
}

core::Expected<void, FileError> replace_file_any_case(const std::string& name, std::string_view bytes)
{
    std::error_code error;
    std::vector<std::string> names = core::names_in_any_case(".", name, error);
    if (error) return core::Unexpected(FileError{FileStep::look, error.value(), name});
    auto is_folder = [](const std::string& entry) {
        std::error_code ignored;
        return std::filesystem::symlink_status(entry, ignored).type() == std::filesystem::file_type::directory;
    };
    std::erase_if(names, is_folder);
    // With no file of the name, the exact name is written; a folder standing there then says why not.
    const std::string target = names.empty() ? name : names.front();
    PEGOLA_TRY(replace_file(target, bytes));
    for (std::size_t i = 1; i < names.size(); ++i)
        if (::unlink(names[i].c_str()) != 0 && errno != ENOENT)
            return core::Unexpected(FileError{FileStep::remove, errno, names[i]});
    if (names.size() > 1) (void)core::sync_folder(".");
    return {};
}

core::Expected<Creation, FileError> create_file_once(const std::string& name, std::string_view bytes)
{
    const core::Expected<bool, FileError> exists = exists_in_any_case(name);
    if (!exists) return core::Unexpected(exists.error());
    if (*exists) return Creation::already_there;

    auto written = core::write_temporary(".", name, bytes, new_file_mode, name);
    if (!written) return failure_of(name, written.error());
    const std::string temporary = written->string();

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
        return core::Unexpected(FileError{FileStep::replace, error_number, name});
    }
    (void)core::sync_folder(".");
    return Creation::created;
}

core::Expected<bool, FileError> exists_in_any_case(std::string_view name)
{
    std::error_code error;
    bool found = !core::names_in_any_case(".", name, error).empty();
    if (error) return core::Unexpected(FileError{FileStep::look, error.value(), name});
    return found;
}

} // namespace pegola::setup
