// The lock that keeps two nodes of a multi-line board from rewriting the data files from stale copies.
#pragma once

#include <filesystem>

namespace pegola::records {

constexpr const char* data_lock_name = "PEGOLA.lck";

// An exclusive lock on the lock file in folder, held from construction to destruction. Every door
// process that rewrites the player or champion file holds it while it reads, changes and writes them.
// Waits for a node that holds it; a run-time failure when the lock file cannot be opened.
class DataLock {
public:
    explicit DataLock(const std::filesystem::path& folder);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace pegola::records
