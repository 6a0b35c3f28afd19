// The league as this board knows it: each board's newest section, kept in the league's own state file
// under a lock of its own, and the merge that takes reports in any order to the same state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "core/descriptor.h"
#include "sysop/league_report.h"
#include "sysop/league_settings.h"

namespace pegola::sysop {

struct LeagueState {
    std::string league;
    FtnAddress own;
    std::uint64_t serial = 0; // the last this board sent with; 0 before its first send
    bool unsent = false;      // a change not yet attached for every board this one sends to
    std::map<FtnAddress, BoardSection> boards;
};

// True when a says more of its board than b: a later month, then a higher serial; two sections of one
// month and serial (which one board never sends) are ordered by their bytes, so that every board keeps
// the same one whichever came first.
bool newer_than(const BoardSection& a, const BoardSection& b);

struct MergeOutcome {
    int taken = 0;       // sections that changed the state
    int passed_over = 0; // sections of boards the sender does not speak for, or this board's own
};

// Takes what the report may change: from this member's hub every board but this one; from anyone else
// the sender's own section alone. Duplicates, older serials and older months change nothing.
MergeOutcome merge_report(LeagueState& state, const LeagueSettings& settings, const LeagueReport& report);

// The league's folder in the door's folder: the state file, its lock, the reports waiting for the
// mailer, the refused ones.
std::filesystem::path league_folder(const std::filesystem::path& door_folder);
std::filesystem::path league_state_path(const std::filesystem::path& door_folder);

// An exclusive lock on the league's lock file, held while this object lives; the league folder is made
// when missing. A run-time failure when the lock file cannot be opened.
class LeagueLock {
public:
    explicit LeagueLock(const std::filesystem::path& door_folder);

private:
    core::Descriptor fd_;
};

// The state file, or a fresh state when there is none; one line saying what is wrong with one that
// cannot be read, is malformed or belongs to another league or board.
core::Expected<LeagueState, std::string> read_league_state(const std::filesystem::path& door_folder,
                                                           const LeagueSettings& settings);
// Replaces the state file whole; a run-time failure when it cannot.
void write_league_state(const std::filesystem::path& door_folder, const LeagueState& state);

// The state as a report from this board with the given serial: every section, own included.
LeagueReport whole_state_report(const LeagueState& state, std::uint64_t serial);

} // namespace pegola::sysop
