// The lock that keeps two nodes of a multi-line board from rewriting the data files from stale copies.
#pragma once

#include <filesystem>

#include "core/data_file_names.h"
#include "core/descriptor.h"

namespace pegola::records {

using core::data_lock_name;

// An exclusive lock on the lock file in folder, held from construction to destruction. Every door
// process that rewrites the player or champion file holds it while it reads, changes and writes them.
// Waits for a node that holds it; a run-time failure when the lock file cannot be opened.
class DataLock {
public:
    explicit DataLock(const std::filesystem::path& folder);

private:
    core::Descriptor fd_; // closing it drops the lock
};

} // namespace pegola::records
