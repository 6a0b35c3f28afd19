// Replacing a file whole, so that a crash, a full disk or a power cut leaves the old file or the new
// one and never a mix; and the BBS's own arrangement of the file (a link to it, its mode, its owner)
// survives the replacement.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/expected.h"
#include "core/failure_code.h"

namespace pegola::core {

// A file whose folder cannot take the temporary file (the BBS's own folder, say) may be written in
// place when losing it to a crash costs nothing, since it is rebuilt on the next visit.
enum class WhenFolderRefuses { fail, write_in_place };

// Whether the file's bytes are still to be compared with the new ones, or the caller compared them (from the
// one reading its decision rests on) and found them different.
enum class Compared { not_yet, found_different };

struct ReplaceOptions {
    mode_t new_file_mode = 0666; // for a file that does not exist yet; the umask applies
    WhenFolderRefuses when_folder_refuses = WhenFolderRefuses::fail;
    Compared compared = Compared::not_yet;
};

// The path that holds the file's bytes: path itself, or where its symbolic links lead in the end.
Expected<std::filesystem::path, FileError> link_target(const std::filesystem::path& path);

// Whether replace_file could put a file in path's place (at the end of its links) now; else why not: its
// links cannot be followed, or its folder does not let this process create and rename files in it (the
// effective user's permissions, a read-only file system). Nothing is written.
Expected<void, FileError> replace_allowed(const std::filesystem::path& path);

// Writes bytes to a new temporary file in folder beside name, synced and closed; a replaced file's
// mode, owner and group are copied from keep_from when it is an ordinary file. The temporary's path.
Expected<std::filesystem::path, FileError> write_temporary(const std::filesystem::path& folder, std::string_view name,
                                                           std::string_view bytes, mode_t new_file_mode,
                                                           const std::filesystem::path& keep_from);

// True when path (at the end of its links) is an ordinary file of exactly these bytes; false when it
// differs, is not there or cannot be read.
bool holds_exactly(const std::filesystem::path& path, std::string_view bytes);

// Syncs a folder, so that a rename or a link in it survives a power cut; else the errno. A folder that
// cannot be synced still holds the file.
Expected<void, int> sync_folder(const std::filesystem::path& folder);

// The folder syncs that several replacements owe, each folder synced once however many of its files
// were renamed: until then every file is whole, old or new, and only a power cut can take a rename
// back. What is still owed when it is destroyed (a failure unwinding past it) is synced then.
class FolderSyncs {
public:
    FolderSyncs() = default;
    FolderSyncs(const FolderSyncs&) = delete;
    FolderSyncs& operator=(const FolderSyncs&) = delete;
    ~FolderSyncs();

    void add(const std::filesystem::path& folder);
    // Syncs every folder owed, once each; a folder that cannot be synced still holds its files.
    void sync_all();

private:
    struct Owed {
        std::filesystem::path folder;
        // The folder as the file system knows it, so that "." and its absolute path are one folder; both
        // 0 when it could not be looked at, and the path alone then tells.
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::vector<Owed> owed_;
};

// Puts a file holding exactly bytes in path's place (at the end of its links): a temporary beside it,
// synced, renamed over it, the folder synced. A file that already holds exactly bytes is left as it
// is. The old file's mode is kept, and its owner and group where the process may set them. Done, or
// the step that failed, the old file intact.
Expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                       const ReplaceOptions& options = {});
// The same, its folder's sync owed to syncs, so that the renames of one save share it.
Expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                       const ReplaceOptions& options, FolderSyncs& syncs);

// Removes the temporary files that replace_file leaves beside each of paths when its process dies
// before the rename, with one look at each folder. Only while holding the lock under which every writer
// of those files takes its turn, since a temporary found then belongs to no running writer. Failures to
// remove are ignored.
void remove_abandoned_temporaries(const std::vector<std::filesystem::path>& paths);

} // namespace pegola::core
