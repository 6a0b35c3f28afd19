#include "door/records/record_update.h"

#include "door/base/capitals.h"
#include "door/base/clock.h"
#include "door/base/text_file.h"
#include "door/records/bulletins.h"
#include "door/records/data_lock.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"

namespace pegola::records {

void apply_visit(PlayerTable& table, const CurrentPlayer& current, std::string_view caller_name, std::string_view today,
                 std::string_view former_name)
{
    if (current.name.empty()) return;
    if (!current.added_this_visit) {
        for (int n = 2; n <= table.record_count; ++n)
            if (shown_under(table.entry(n).name, caller_name)) table.entry(n).date = today;
    }
    const PlayerRecord updated{current.name, std::string(today), account_text(current.account)};
    for (const std::string_view name : {std::string_view(current.name), former_name}) {
        if (name.empty()) continue;
        for (int n = 2; n <= table.record_count; ++n) {
            if (table.entry(n).name == name) {
                table.entry(n) = updated;
                return;
            }
        }
    }
    // Added at admission and not yet saved; a record that was read and has since gone (another node
    // began a new month) stays gone, so last month's account is not carried into the new one.
    if (!current.added_this_visit || table.full()) return;
    ++table.record_count;
    table.entry(table.record_count) = updated;
}

namespace {

// The door state's table and all-time record become the files' as they are now with this visit's change
// applied and the table sorted, the all-time record taken by the leader who beats it strictly. True when
// the leader did.
bool merge_with_files(Door& door, std::string_view today)
{
    auto& s = door.state;
    s.table = read_player_table(existing_data_file(door, player_file_name));
    s.all_time = read_champion_record(existing_data_file(door, champion_file_name));
    apply_visit(s.table, s.current, s.caller_name, today, s.current_former_name);
    sort_table(s.table);
    const bool beaten =
        s.table.record_count >= 2 && account_value(s.table.entry(2).account) > account_value(s.all_time.account);
    if (beaten) s.all_time = s.table.entry(2);
    return beaten;
}

// True when the player file, and the bulletins unless the door runs LOCAL, hold what the door state
// would put in them.
bool files_hold_already(const Door& door)
{
    const auto& s = door.state;
    if (!core::holds_exactly(data_file_for_writing(door, player_file_name), player_file_text(s.table))) return false;
    return s.command_line == "LOCAL" || bulletins_hold_already(door);
}

} // namespace

void save_visit(Door& door)
{
    const std::string today = date_text(door.clock.local_now());
    // When a board restarts, most of its nodes' saves change nothing (the table holds 50 players, and a
    // newcomer who found room at the start may find none at the end). Those only look, and without a lock:
    // every file is replaced by a rename, so each one read is whole, and files that already hold this
    // visit's change stay holding it, since every later save merges into what it finds. A look that sees a
    // save half done (the player file new, a bulletin not yet) finds something to change and goes on.
    if (!merge_with_files(door, today) && files_hold_already(door)) return;

    // Outlives the lock: the folders are synced once the next node may go on (it reads the renamed
    // files, synced or not), each once for all the files of this save.
    FolderSyncs renamed;
    {
        // The one lock of the save, taken once: nothing but writers queue for it.
        DataLock lock = visit_lock(door);
        // Another node's save since the look may have left nothing to change (the table filled up).
        const bool champion_beaten = merge_with_files(door, today);
        if (!champion_beaten && files_hold_already(door)) return;
        // A node killed while it saved (the BBS's SIGKILL when a hang-up outlasts its grace period) leaves
        // its temporary files behind; without this they would pile up for the life of the board. Only a
        // save that writes looks for them: a folder shared by hundreds of nodes takes a while to read.
        remove_abandoned_temporaries(
            {data_file_for_writing(door, player_file_name), data_file_for_writing(door, champion_file_name)});
        write_player_file(door, renamed);
        if (champion_beaten) write_champion_file(door, renamed);
        // Under the lock too, so that a node that saved earlier cannot overwrite these with an older ranking.
        if (door.state.command_line != "LOCAL") write_bulletins(door, renamed);
    }
    renamed.sync_all();
}

std::string check_saves_can_be_made(Door& door)
{
    // Only opened, never locked: a lock held elsewhere now says nothing of the save, and waiting for it
    // here would hold the caller at a blank screen.
    std::string note = open_visit_lock_file(door);
    for (std::string_view name : {player_file_name, champion_file_name}) {
        const std::filesystem::path path = data_file_for_writing(door, name);
        if (auto refused = core::replacing_refused(path)) fail_to_replace(path, *refused);
    }
    return note;
}

} // namespace pegola::records
