#include "door/records/record_update.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "door/base/capitals.h"
#include "door/base/clock.h"
#include "door/base/text_file.h"
#include "door/records/bulletins.h"
#include "door/records/data_lock.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "door/terminal/events.h"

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

// What a save changes, decided once from one reading of each file: the door state's table and all-time
// record become the files' as they are now with this visit's change applied and the table sorted, the
// all-time record taken by the leader who beats it strictly; and each file is marked as changing or not.
struct FilesLook {
    bool player_file_changes = false;
    bool champion_beaten = false;
    std::vector<BulletinFile> bulletins; // none when the door runs LOCAL
    bool changes_anything() const
    {
        return player_file_changes || champion_beaten ||
               std::any_of(bulletins.begin(), bulletins.end(), [](const BulletinFile& b) { return !b.held_already; });
    }
};

// Whether the look only has to tell that something changes (the bulletins are then read only when nothing
// else does), or which files change, to write them.
enum class LookFor { any_change, every_change };

FilesLook look_at_files(Door& door, std::string_view today, LookFor look_for)
{
    auto& s = door.state;
    const std::filesystem::path player_path = existing_data_file(door, player_file_name);
    const std::string player_bytes = read_whole_file(player_path);
    s.table = player_table_of(player_path, player_bytes);
    s.all_time = read_champion_record(existing_data_file(door, champion_file_name));
    apply_visit(s.table, s.current, s.caller_name, today, s.current_former_name);
    sort_table(s.table);
    FilesLook look;
    // A leader who beats the record strictly has another account, so the champion file's text changes.
    look.champion_beaten =
        s.table.record_count >= 2 && account_value(s.table.entry(2).account) > account_value(s.all_time.account);
    if (look.champion_beaten) s.all_time = s.table.entry(2);
    look.player_file_changes = player_file_text(s.table) != player_bytes;
    const bool decided = look_for == LookFor::any_change && (look.player_file_changes || look.champion_beaten);
    if (s.started_as != StartedAs::local && !decided) look.bulletins = look_at_bulletins(door);
    return look;
}

} // namespace

void save_visit(Door& door)
{
    // "Updating Records..." and the rest of what the visit showed leave before the files are looked at.
    terminal::pass_on_output(door);
    const std::string today = date_text(door.clock.local_now());
    // When a board restarts, most of its nodes' saves change nothing (the table holds 50 players, and a
    // newcomer who found room at the start may find none at the end). Those only look, and without a lock:
    // every file is replaced by a rename, so each one read is whole, and files that already hold this
    // visit's change stay holding it, since every later save merges into what it finds. A look that sees a
    // save half done (the player file new, a bulletin not yet) finds something to change and goes on.
    if (!look_at_files(door, today, LookFor::any_change).changes_anything()) return;

    // Outlives the lock: the folders are synced once the next node may go on (it reads the renamed
    // files, synced or not), each once for all the files of this save.
    FolderSyncs renamed;
    {
        // The one lock of the save, taken once: nothing but writers queue for it. A restart queues a thousand
        // nodes at once, most of them newcomers whose saves the first twenty fill the table for; each looks
        // again now and then while it waits, as it looked first, and leaves the queue once its save would
        // change nothing, rather than take a turn at the lock to find that out.
        std::optional<DataLock> lock = visit_lock_while_needed(
            door, [&] { return look_at_files(door, today, LookFor::any_change).changes_anything(); });
        if (!lock) return;
        // Another node's save since the look may have left nothing to change (the table filled up). What is
        // read now, under the lock, decides what is written: no file is read again before it is replaced.
        const FilesLook look = look_at_files(door, today, LookFor::every_change);
        if (!look.changes_anything()) return;
        // A node killed while it saved (the BBS's SIGKILL when a hang-up outlasts its grace period) leaves
        // its temporary files behind; without this they would pile up for the life of the board. Only a
        // save that writes looks for them: a folder shared by hundreds of nodes takes a while to read.
        remove_abandoned_temporaries(
            {data_file_for_writing(door, player_file_name), data_file_for_writing(door, champion_file_name)});
        if (look.player_file_changes) write_player_file(door, renamed, core::Compared::found_different);
        if (look.champion_beaten) write_champion_file(door, renamed, core::Compared::found_different);
        // Under the lock too, so that a node that saved earlier cannot overwrite these with an older ranking.
        write_changed_bulletins(look.bulletins, renamed);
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
        if (auto allowed = core::replace_allowed(path); !allowed) fail_to_replace(path, allowed.error());
    }
    return note;
}

} // namespace pegola::records
