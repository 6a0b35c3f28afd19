/*
 * Holds one board's view of its league: a map from board address to that board's section, kept
 * between runs in a state file under the door's folder. Reports are merged section by section
 * through newer_than, which gives the map the same contents whatever order they arrive in. Reading
 * and writing take no lock themselves, so code that reads, merges and writes back must hold one
 * LeagueLock across all three steps, or another process's merge could be lost between them.
 */
#include "sysop/league_state.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "core/system_call.h"
#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"

namespace pegola::sysop {

namespace {

constexpr const char* state_file_name = "state.txt";
// Apart from the state file, which is replaced whole: a lock on a replaced file would not keep out
// a process that opens the new one.
constexpr const char* lock_file_name = "state.lck";

// League, sender and serial are left blank, so two texts differ only where the sections do.
std::string section_bytes(const BoardSection& section)
{
    return league_report_text(LeagueReport{"", {}, 0, {section}});
}

// Keeps the newer of the two; true when it changed what the state holds.
bool keep_newer(LeagueState& state, const BoardSection& section)
{
    auto held = state.boards.find(section.address);
    if (held != state.boards.end() && !newer_than(section, held->second)) return false;
    state.boards[section.address] = section;
    return true;
}

} // namespace

// A strict order: a later month with serial 1 beats an earlier one with serial 9, and equal
// sections are newer in neither direction, so a repeated report changes nothing.
bool newer_than(const BoardSection& a, const BoardSection& b)
{
    if (a.month != b.month) return a.month > b.month;
    if (a.serial != b.serial) return a.serial > b.serial;
    return section_bytes(a) > section_bytes(b);
}

MergeOutcome merge_report(LeagueState& state, const LeagueSettings& settings, const LeagueReport& report)
{
    // False on a hub whoever sends, so a member can change only its own section there.
    const bool speaks_for_all = settings.role == LeagueRole::member && report.from == settings.hub;
    MergeOutcome outcome;
    for (const BoardSection& section : report.boards) {
        // This board's own section is what it sent itself; nobody else may rewrite it here.
        if (section.address == settings.address || (!speaks_for_all && section.address != report.from)) {
            ++outcome.passed_over;
            continue;
        }
        // A section no newer than the held one is counted in neither total, so the two may add up
        // to less than the report's boards.
        if (keep_newer(state, section)) ++outcome.taken;
    }
    return outcome;
}

std::filesystem::path league_folder(const std::filesystem::path& door_folder) { return door_folder / "league"; }

std::filesystem::path league_state_path(const std::filesystem::path& door_folder)
{
    return league_folder(door_folder) / state_file_name;
}

LeagueLock::LeagueLock(const std::filesystem::path& door_folder)
{
    const std::filesystem::path folder = league_folder(door_folder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) fail_for_errno(error.value(), "cannot make " + folder.string());
    const std::filesystem::path path = folder / lock_file_name;
    // O_CLOEXEC keeps the descriptor out of programs started from here, which could otherwise hold
    // the lock on after this object is gone.
    fd_ = core::open_file(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (!fd_.is_open()) fail_for_errno(errno, "cannot open " + path.string());
    // Waits without limit for the present holder. The lock belongs to this opening of the file, so
    // a second LeagueLock taken while the first lives waits too, even in the same process.
    if (core::retry_eintr([&] { return ::flock(fd_.get(), LOCK_EX); }) != 0)
        fail_for_errno(errno, "cannot lock " + path.string());
}

core::Expected<LeagueState, std::string> read_league_state(const std::filesystem::path& door_folder,
                                                           const LeagueSettings& settings)
{
    const std::filesystem::path path = league_state_path(door_folder);
    LeagueState state;
    state.league = settings.league;
    state.own = settings.address;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return state;
    std::string bytes;
    try {
        // One byte past the limit lets an overlong file show itself by its length.
        bytes = read_whole_file(path, league_report_limit + 1);
    } catch (const RunTimeFailure& failure) {
        return core::Unexpected("cannot read the league's state: " + failure.detail());
    }
    auto parsed = parse_league_file(bytes, LeagueFileKind::state);
    if (!parsed) return core::Unexpected(path.string() + ": " + parsed.error());
    const LeagueFile& file = *parsed;
    // After a change of league name or address in league.cfg the old file is refused here, so its
    // sections are never mixed into another league's.
    if (file.report.league != settings.league || file.report.from != settings.address)
        return core::Unexpected(path.string() + " is the state of league '" + file.report.league + "' as board " +
                                core::ftn_address_text(file.report.from) +
                                ", not of this board's league.cfg (move it away to start afresh)");
    state.serial = file.report.serial;
    state.unsent = file.unsent;
    for (const BoardSection& board : file.report.boards) state.boards[board.address] = board;
    return state;
}

// The map yields the sections in address order, whatever order they were merged in. The serial
// comes from the argument, so building a report leaves state.serial alone.
LeagueReport whole_state_report(const LeagueState& state, std::uint64_t serial)
{
    LeagueReport report{state.league, state.own, serial, {}};
    for (const auto& [address, board] : state.boards) report.boards.push_back(board);
    return report;
}

void write_league_state(const std::filesystem::path& door_folder, const LeagueState& state)
{
    LeagueFile file{whole_state_report(state, state.serial), state.unsent};
    write_file_atomically(league_state_path(door_folder), league_file_text(file, LeagueFileKind::state));
}

} // namespace pegola::sysop
