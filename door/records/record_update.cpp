#include "door/records/record_update.h"

#include "door/base/capitals.h"
#include "door/base/clock.h"
#include "door/base/text_file.h"
#include "door/records/bulletins.h"
#include "door/records/data_lock.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"

namespace pegola::records {

void apply_visit(PlayerTable& table, const CurrentPlayer& current, std::string_view caller_name, std::string_view today)
{
    if (current.name.empty()) return;
    if (!current.added_this_visit) {
        const std::string caller = stored_form(caller_name);
        for (int n = 2; n <= table.record_count; ++n)
            if (same_ignoring_case(stored_form(table.entry(n).name), caller)) table.entry(n).date = today;
    }
    const PlayerRecord updated{current.name, std::string(today), account_text(current.account)};
    for (int n = 2; n <= table.record_count; ++n) {
        if (table.entry(n).name == current.name) {
            table.entry(n) = updated;
            return;
        }
    }
    // Added at admission and not yet saved; a record that was read and has since gone (another node
    // began a new month) stays gone, so last month's account is not carried into the new one.
    if (!current.added_this_visit || table.full()) return;
    ++table.record_count;
    table.entry(table.record_count) = updated;
}

void save_visit(Door& door)
{
    auto& s = door.state;
    const std::string today = date_text(door.clock.local_now());

    DataLock lock(door.work_dir);
    // A node killed while it saved (the BBS's SIGKILL when a hang-up outlasts its grace period) leaves
    // its temporary files behind; without this they would pile up for the life of the board.
    remove_abandoned_temporaries(data_file_for_writing(door, player_file_name));
    remove_abandoned_temporaries(data_file_for_writing(door, champion_file_name));
    PlayerTable table = parse_player_file(read_whole_file(existing_data_file(door, player_file_name)));
    PlayerRecord all_time = parse_champion_file(read_whole_file(existing_data_file(door, champion_file_name)));

    apply_visit(table, s.current, s.caller_name, today);
    sort_table(table);
    s.table = table;
    write_player_file(door);

    s.all_time = all_time;
    if (table.record_count >= 2 && account_value(table.entry(2).account) > account_value(all_time.account)) {
        s.all_time = table.entry(2);
        write_champion_file(door);
    }

    // Under the lock too, so that a node that saved earlier cannot overwrite these with an older ranking.
    if (s.command_line != "LOCAL") write_bulletins(door);
}

} // namespace pegola::records
