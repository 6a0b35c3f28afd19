// The lock file every writer of the door's data files takes its turn by. Whoever can open it can hold it
// and so hold up every node's save: only the folder's owner and its group may.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "core/descriptor.h"

namespace pegola::core {

// A new lock file's mode, whatever the umask: the folder's group may open it too (a web server's user that
// reads the scores under it), nobody else.
constexpr mode_t lock_file_mode = 0660;

// Opens folder's lock file (name) for reading and writing. One that is missing is made with lock_file_mode,
// the folder's group and, when root makes it, the folder's owner; only the owner's (0600) where the group
// cannot be given to it. A descriptor that is not open, errno set, when it cannot be opened.
Descriptor open_lock_file(const std::filesystem::path& folder, const char* name);

// When the lock file open as fd may be opened by a user who is neither the folder's owner nor in its group
// (its mode lets others in, its group is another, or another user owns it): one sentence saying so and how
// to mend it. nullopt when only the BBS's own may open it, or when that cannot be told.
std::optional<std::string> lock_file_open_to_others(int fd, const std::filesystem::path& folder, const char* name);

} // namespace pegola::core
