// The lock that keeps two nodes of a multi-line board from rewriting the data files from stale copies.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/data_file_names.h"
#include "core/descriptor.h"
#include "door/base/door.h"
#include "door/base/run_time_failure.h"
#include "door/records/queued_lock.h"

namespace pegola::records {

using core::data_lock_name;

// How long a lock held elsewhere is waited for, at most, by a reader outside a visit (the scores feed).
constexpr std::chrono::seconds longest_lock_wait{10};
// How long a visit waits for it: as long as the door waits for a caller who types nothing. Longer means a
// node that is stuck, or a process that is not a node at all.
constexpr std::chrono::minutes longest_visit_lock_wait{3};
// Once the BBS has hung up or told the door to end, which it follows with SIGKILL after a grace of its own:
// a lock that nobody else has had for this long is one that a single holder keeps, and the door ends in
// time to say what it could not save, rather than be killed unheard.
constexpr std::chrono::seconds lock_wait_after_hangup{2};

// The wait for the lock has run its time out: the lock is held elsewhere. Failure 70, the code a file
// locked by another program has always had.
class LockWaitOver : public RunTimeFailure {
public:
    explicit LockWaitOver(std::string detail) : RunTimeFailure(failure::permission_denied, std::move(detail)) {}
};

// How long a visit waits for the lock, counted on the machine's clock: the BBS's grace before its SIGKILL
// is, whatever time the door's own clock keeps.
struct LockPatience {
    std::chrono::milliseconds longest = longest_visit_lock_wait;
    std::chrono::milliseconds after_hangup = lock_wait_after_hangup;
};

// A lock on the lock file in folder, held from construction to destruction. Every door process that
// rewrites the player or champion file holds it exclusively while it reads, changes and writes them; a
// reader outside the door holds it shared, alongside other readers but never while one writes.
class DataLock {
public:
    // shared_read_only is shared for a reader outside the door (a web server's user in the folder's group)
    // that may not write the folder: the lock file is opened for reading and never created. Where there is
    // none yet, no lock is held, and each file read is still whole, since every one is replaced by a rename.
    enum class Kind { exclusive, shared, shared_read_only };
    // A lock held elsewhere is waited for in the kernel's queue for most_wait at most, then LockWaitOver. A
    // run-time failure when the lock file cannot be opened; the other kinds make one (core/lock_file.h).
    explicit DataLock(const std::filesystem::path& folder, Kind kind = Kind::exclusive,
                      std::chrono::milliseconds most_wait = longest_lock_wait);

private:
    friend std::optional<DataLock> visit_lock_while_needed(Door& door, const std::function<bool()>& needed,
                                                           const LockPatience& patience);
    DataLock(core::Descriptor fd, std::unique_ptr<QueuedLock> queued) : queued_(std::move(queued)), fd_(std::move(fd))
    {
    }

    // The thread that queued for the lock, ended once the lock is let go: the next node need not wait for it.
    std::unique_ptr<QueuedLock> queued_;
    core::Descriptor fd_; // closing it drops the lock; closed first
};

// The exclusive lock as a visit takes it, in the door's folder. While another node holds it the request
// stays in the kernel's queue and the door takes its events as at every wait: F10 and a hang-up end the
// visit there at once, the minute tick and watchers go on. The wait gives up (LockWaitOver, naming what
// was not saved) after patience.longest, or once the BBS has hung up, after patience.after_hangup in
// which no other node had its turn (each turn leaves its mark in the lock file).
DataLock visit_lock(Door& door, const LockPatience& patience = {});

// The same wait, for a save that another node's may make needless (a newcomer's, once the table has filled):
// while the request is queued, needed() is asked now and then (first soon after the request, then at
// intervals that grow by half), and when it says no, the request is withdrawn and nullopt returned, no lock taken.
// needed() looks at the files without the lock; it is never asked once the lock has come.
std::optional<DataLock> visit_lock_while_needed(Door& door, const std::function<bool()>& needed,
                                                const LockPatience& patience = {});

// The lock file as the door's saves open it, made if missing; the failure the save would meet when it
// cannot be. Nothing is locked. A sentence for the sysop when the file is open to other users, or empty.
std::string open_visit_lock_file(const Door& door);

} // namespace pegola::records
