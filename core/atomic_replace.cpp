/*
 * Follows a path's links to the file that holds the bytes, then writes the new bytes to a
 * temporary in that file's own folder, syncs it and renames it over the target. The sync comes
 * before the rename, so the new name never points at bytes that were not yet synced. A rename
 * leaves its folder owed to a FolderSyncs, which pays on request or when destroyed. If the folder
 * refuses the create and the caller permits it, the target is rewritten in place instead.
 * Temporaries left by dead processes are later recognised by the shape of their names alone.
 */
#include "core/atomic_replace.h"

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/descriptor.h"
#include "core/folder_lookup.h"
#include "core/system_call.h"

namespace pegola::core {

namespace {

// As many links as the kernel follows before it says ELOOP.
constexpr int most_links = 40;

// "." name "." digits ".tmp": the temporary's name, which no other file of the door's takes.
std::string temporary_name(std::string_view name, unsigned number)
{
    return "." + std::string(name) + "." + std::to_string(number) + ".tmp";
}

bool is_temporary_of(std::string_view candidate, std::string_view name)
{
    constexpr std::string_view suffix = ".tmp";
    // Index of the first digit: the name plus the two dots around it. For "a.dat" and
    // ".a.dat.17.tmp" this is 7, and the number is the 2 characters before the suffix.
    const std::size_t prefix = name.size() + 2;
    // The length test comes first: it keeps the indexing below in range and demands at least one
    // digit, since all_of would accept an empty number.
    if (candidate.size() <= prefix + suffix.size() || candidate[0] != '.' || candidate.substr(1, name.size()) != name ||
        candidate[prefix - 1] != '.' || candidate.substr(candidate.size() - suffix.size()) != suffix)
        return false;
    const std::string_view number = candidate.substr(prefix, candidate.size() - suffix.size() - prefix);
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The old file's owner and group where the kernel lets this process give them away, then its mode;
// set-id bits only on a file whose owner and group were both kept.
void keep_attributes(int fd, const struct stat& old)
{
    bool owner_kept = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    // Else the group alone, as a member of the old group may; failing that the file keeps this process's.
    if (!owner_kept) {
        // A uid of -1 leaves the owner as it is.
        const bool group_kept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
        static_cast<void>(group_kept);
    }
    // Set after the owner, because changing the owner can clear the set-id bits. The mask drops
    // the file type: 0100644 becomes 0644.
    mode_t mode = old.st_mode & 07777;
    // With another owner or group, the bits would lend the rights of an account the old file never
    // named; 06755 becomes 0755.
    if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    (void)::fchmod(fd, mode);
}

// Writes, syncs and closes the file; else the errno of the first of those that failed. Closed either way.
Expected<void, int> write_and_close(Descriptor fd, std::string_view bytes)
{
    Expected<void, int> written = write_all(fd.get(), bytes);
    if (written) written = sync_file(fd.get());
    // Closed here and not by the destructor, which would drop an error that only the close
    // reports.
    Expected<void, int> closed = fd.close();
    return written ? closed : written;
}

// Writes the file where it stands: truncated, written, synced.
Expected<void, FileError> write_in_place(Descriptor fd, const std::filesystem::path& path, std::string_view bytes)
{
    // The descriptor arrives already truncated by its open, so a failure here leaves the file
    // short, with the old bytes gone.
    if (auto written = write_and_close(std::move(fd), bytes); !written)
        return Unexpected(FileError{FileStep::write, written.error(), path});
    return {};
}

} // namespace

Expected<std::filesystem::path, FileError> link_target(const std::filesystem::path& path)
{
    std::filesystem::path target = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        // A path that cannot be looked at is returned too, so a missing file, or the missing end
        // of a link, becomes the name to create.
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        // Tested only once another link is found: 40 links are followed, and the 41st is refused.
        if (links == most_links) return Unexpected(FileError{FileStep::look, ELOOP, path});
        std::error_code error;
        std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) return Unexpected(FileError{FileStep::look, error.value(), target});
        // A relative link counts from the folder the link is in: /bbs/p.dat pointing to data/p.dat
        // gives /bbs/data/p.dat.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

Expected<std::filesystem::path, FileError> write_temporary(const std::filesystem::path& folder, std::string_view name,
                                                           std::string_view bytes, mode_t new_file_mode,
                                                           const std::filesystem::path& keep_from)
{
    std::random_device numbers;
    std::filesystem::path temporary;
    Descriptor fd;
    // A leftover of a process that died is stepped around, not overwritten.
    for (int attempt = 0; !fd.is_open(); ++attempt) {
        temporary = folder / temporary_name(name, numbers());
        // O_EXCL makes a taken name fail with EEXIST. Since fd is not open yet, the assignment
        // closes nothing and errno is still the open's.
        fd = open_file(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
        // Only a taken name is worth another number, for at most 101 tries; any other error ends
        // the search at once.
        if (!fd.is_open() && (errno != EEXIST || attempt == 100))
            return Unexpected(FileError{FileStep::create, errno, folder});
    }

    struct stat old {};
    // Done before the bytes go in, so they never sit under the mode of a new file. A read-only old
    // mode does no harm, as the descriptor is already open for writing.
    if (::stat(keep_from.c_str(), &old) == 0 && S_ISREG(old.st_mode)) keep_attributes(fd.get(), old);

    if (auto written = write_and_close(std::move(fd), bytes); !written) {
        ::unlink(temporary.c_str());
        // The error names the file being saved, not the temporary, which is gone by now.
        return Unexpected(FileError{FileStep::write, written.error(), folder / name});
    }
    return temporary;
}

bool holds_exactly(const std::filesystem::path& path, std::string_view bytes)
{
    // Not blocking, so that a FIFO put in a file's place cannot hold the save up; it is not a file anyway.
    Descriptor fd = open_file(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (!fd.is_open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) != bytes.size())
        return false;
    // One byte more than expected, so that a file that grew after the fstat is noticed: for 10
    // bytes, an 11th makes the count differ.
    std::string held(bytes.size() + 1, '\0');
    std::size_t got = 0;
    while (got < held.size()) {
        ssize_t n = retry_eintr([&] { return ::read(fd.get(), held.data() + got, held.size() - got); });
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == bytes.size() && std::string_view(held.data(), got) == bytes;
}

Expected<void, int> sync_folder(const std::filesystem::path& folder)
{
    Descriptor fd = open_file(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd.is_open()) return Unexpected(errno);
    return sync_file(fd.get());
}

FolderSyncs::~FolderSyncs() { sync_all(); }

void FolderSyncs::add(const std::filesystem::path& folder)
{
    Owed owed{folder};
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        owed.device = info.st_dev;
        owed.inode = info.st_ino;
    }
    // Inode 0 marks a folder that stat could not see. Such an entry matches by path only, and at
    // worst a folder is synced twice.
    const bool known = owed.inode != 0;
    const bool already = std::any_of(owed_.begin(), owed_.end(), [&](const Owed& other) {
        return known ? other.device == owed.device && other.inode == owed.inode : other.folder == owed.folder;
    });
    if (!already) owed_.push_back(std::move(owed));
}

void FolderSyncs::sync_all()
{
    for (const auto& owed : owed_) (void)sync_folder(owed.folder);
    // Emptied so that a later call, the destructor's included, does not sync them again.
    owed_.clear();
}

Expected<void, FileError> replace_allowed(const std::filesystem::path& path)
{
    const Expected<std::filesystem::path, FileError> target = link_target(path);
    if (!target) return Unexpected(target.error());
    const std::filesystem::path folder = folder_of(*target);
    // The effective user's rights, as the create and the rename will meet them.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Unexpected(FileError{FileStep::create, errno, folder});
    return {};
}

Expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                       const ReplaceOptions& options)
{
    // Destroyed on return, which syncs the folder; a failure of that sync is not reported.
    FolderSyncs syncs;
    return replace_file(path, bytes, options, syncs);
}

Expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                       const ReplaceOptions& options, FolderSyncs& syncs)
{
    const Expected<std::filesystem::path, FileError> followed = link_target(path);
    if (!followed) return Unexpected(followed.error());
    const std::filesystem::path& target = *followed;
    if (options.compared == Compared::not_yet && holds_exactly(target, bytes)) return {};
    // The target's folder, not the link's: a rename cannot cross file systems.
    const std::filesystem::path folder = folder_of(target);

    auto written = write_temporary(folder, target.filename().string(), bytes, options.new_file_mode, target);
    if (!written) {
        const FileError& error = written.error();
        // Only a denied create counts as refusal. A full disk or a read-only file system is
        // returned as an error even when writing in place is permitted.
        const bool refused =
            error.step == FileStep::create && (error.error_number == EACCES || error.error_number == EPERM);
        if (!refused || options.when_folder_refuses != WhenFolderRefuses::write_in_place) return Unexpected(error);
        // Without O_CREAT only an existing file is rewritten, and O_NOFOLLOW fails if a link has
        // taken its place since the links were followed.
        Descriptor fd = open_file(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        // A file that cannot be written either is reported as the folder's refusal, its first cause.
        if (!fd.is_open()) return Unexpected(error);
        return write_in_place(std::move(fd), target, bytes);
    }
    const std::filesystem::path& temporary = *written;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return Unexpected(FileError{FileStep::replace, error, target});
    }
    syncs.add(folder);
    return {};
}

void remove_abandoned_temporaries(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::filesystem::path> files;
    // Where the links cannot be followed, the path itself is searched for.
    for (const auto& path : paths) { files.push_back(link_target(path).value_or(path)); }
    std::vector<std::filesystem::path> folders;
    for (const auto& file : files)
        if (std::find(folders.begin(), folders.end(), folder_of(file)) == folders.end())
            folders.push_back(folder_of(file));

    // Gathered first and removed afterwards, so that no folder changes while it is being read.
    std::vector<std::filesystem::path> abandoned;
    for (const auto& folder : folders) {
        std::error_code error;
        // An unreadable folder sets error and is skipped; the next one starts with a fresh error.
        for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
             entries.increment(error)) {
            const std::string entry = entries->path().filename().string();
            for (const auto& file : files)
                if (folder_of(file) == folder && is_temporary_of(entry, file.filename().string()))
                    abandoned.push_back(entries->path());
        }
    }
    std::error_code error;
    for (const auto& temporary : abandoned) std::filesystem::remove(temporary, error);
}

} // namespace pegola::core
