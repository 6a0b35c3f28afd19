#include "door/base/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor.h"
#include "core/system_call.h"
#include "door/base/report_text.h"
#include "door/base/run_time_failure.h"

namespace pegola {

namespace {

// The kernel says "no such file" for a missing folder too; the door tells the two apart.
// A path longer than any the system opens is shown cut: it came from outside (the command line, a drop file).
std::string shown_path(const std::filesystem::path& path) { return shown_in_report(path.string(), longest_path_shown); }

[[noreturn]] void fail_to_open(int error, const std::string& what, const std::filesystem::path& folder)
{
    std::error_code ignored;
    if (error == ENOENT && !folder.empty() && !std::filesystem::is_directory(folder, ignored))
        throw RunTimeFailure(failure::path_not_found, what + ": no such folder " + folder.string());
    fail_for_errno(error, what);
}

} // namespace

std::string read_whole_file(const std::filesystem::path& path, std::size_t limit)
{
    core::Descriptor fd = core::open_file(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!fd.is_open()) fail_to_open(errno, "cannot open " + shown_path(path), path.parent_path());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail_for_errno(errno, "cannot read " + shown_path(path));
    if (S_ISDIR(info.st_mode)) fail_for_errno(EISDIR, "cannot read " + shown_path(path));
    // A FIFO would wait for a writer, a device might never end: the door's files are files.
    if (!S_ISREG(info.st_mode))
        throw RunTimeFailure(failure::path_file_access_error,
                             "cannot read " + shown_path(path) + ": not a regular file");
    // Read straight into the string, sized by the file's length and one byte more to see its end: a
    // buffer of its own on the stack would stay resident for as long as the door then waits.
    const std::size_t expected = std::min(limit, static_cast<std::size_t>(info.st_size));
    std::string bytes;
    while (bytes.size() < limit) {
        const std::size_t have = bytes.size();
        const std::size_t room = std::min(limit - have, have <= expected ? expected - have + 1 : std::size_t{4096});
        bytes.resize(have + room);
        ssize_t n = core::retry_eintr([&] { return ::read(fd.get(), bytes.data() + have, room); });
        bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) fail_for_errno(errno, "cannot read " + shown_path(path));
        if (n == 0) break;
    }
    return bytes;
}

std::vector<std::string> split_lines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.emplace_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           core::WhenFolderRefuses when_folder_refuses)
{
    FolderSyncs syncs;
    write_file_atomically(path, bytes, syncs, when_folder_refuses);
    syncs.sync_all();
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FolderSyncs& syncs,
                           core::WhenFolderRefuses when_folder_refuses, core::Compared compared)
{
    // 0644 as the door always made its files; a file that is there keeps its own mode.
    core::Expected<void, core::FileError> replaced =
        core::replace_file(path, bytes, {0644, when_folder_refuses, compared}, syncs);
    if (!replaced) fail_to_replace(path, replaced.error());
}

void fail_to_replace(const std::filesystem::path& path, const core::FileError& error)
{
    std::string what;
    switch (error.step) {
    case core::FileStep::create:
        what = "cannot create a file in " + error.path.string() + " to replace " + path.string();
        break;
    case core::FileStep::replace: what = "cannot replace " + path.string(); break;
    case core::FileStep::look: what = "cannot follow the links of " + path.string(); break;
    default: what = "cannot write " + path.string(); break;
    }
    throw RunTimeFailure(core::failure_code(error.error_number, error.step),
                         what + ": " + std::strerror(error.error_number));
}

} // namespace pegola
