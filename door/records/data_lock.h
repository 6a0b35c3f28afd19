// The lock that keeps two nodes of a multi-line board from rewriting the data files from stale copies.
#pragma once

#include <filesystem>
#include <functional>

#include "core/data_file_names.h"
#include "core/descriptor.h"
#include "door/base/door.h"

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
    // With between_tries, a lock held elsewhere is waited for in tries of a short time each, every one in
    // the kernel's queue (the lock passes on the moment its holder lets it go), between_tries called
    // between two; without it the wait is one call that nothing but the lock ends.
    explicit DataLock(const std::filesystem::path& folder, Kind kind = Kind::exclusive,
                      const std::function<void()>& between_tries = {});

private:
    core::Descriptor fd_; // closing it drops the lock
};

// The lock as a visit takes it, in the door's folder: while another node holds it, the door takes its events
// as at every wait (F10, a hang-up and the minute tick may end the visit there), so a node that holds it for
// long (a slow disk, a stopped process) does not hold this one's sysop, hang-up and minutes with it.
DataLock visit_lock(Door& door, DataLock::Kind kind = DataLock::Kind::exclusive);

} // namespace pegola::records
