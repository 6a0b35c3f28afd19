// The lock that keeps two nodes of a multi-line board from rewriting the data files from stale copies.
#pragma once

#include <filesystem>

#include "core/data_file_names.h"
#include "core/descriptor.h"

namespace pegola::records {

using core::data_lock_name;

// A lock on the lock file in folder, held from construction to destruction. Every door process that
// rewrites the player or champion file holds it exclusively while it reads, changes and writes them; a
// node that only looks holds it shared, alongside other such nodes but never while one writes. Waits
// for the nodes that hold it in the way that excludes it; a run-time failure when the lock file cannot
// be opened.
class DataLock {
public:
    // shared_read_only is shared for a reader outside the door (a web server's user) that may not
    // write the folder: the lock file is opened for reading and never created. Where there is none yet,
    // no lock is held, and each file read is still whole, since every one is replaced by a rename.
    enum class Kind { exclusive, shared, shared_read_only };
    explicit DataLock(const std::filesystem::path& folder, Kind kind = Kind::exclusive);

private:
    core::Descriptor fd_; // closing it drops the lock
};

} // namespace pegola::records
