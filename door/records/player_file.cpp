#include "door/records/player_file.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "door/base/capitals.h"
#include "door/base/clock.h"
#include "door/base/number_text.h"
#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"
#include "door/records/data_lock.h"
#include "door/records/field_reader.h"
#include "door/records/player_name.h"

namespace pegola::records {

namespace {

std::string today(Door& door) { return date_text(door.clock.local_now()); }

// The year of an MM-DD-YYYY date: the number after its second hyphen; none when no digits stand there.
std::optional<double> year_of(std::string_view date)
{
    std::size_t first = date.find('-');
    if (first == std::string_view::npos) return std::nullopt;
    std::size_t second = date.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::string_view year = date.substr(second + 1);
    while (!year.empty() && year.front() == ' ') year.remove_prefix(1);
    // Text that is no number would count as 0, so without this check an unreadable year would pass
    // for year 0 and today's year would be later.
    if (year.empty() || year.front() < '0' || year.front() > '9') return std::nullopt;
    return number_text_value(year);
}

double month_of(std::string_view date) { return number_text_value(date.substr(0, 2)); }

// The line on which the file's last record stands, counted from 1: where a file that ends inside a record
// ends.
std::size_t last_line_with_text(std::string_view bytes)
{
    std::size_t line = 1;
    std::size_t last_text_line = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) ++line;
        else if (c != '\r' && c != ' ') last_text_line = line;
    }
    return last_text_line;
}

template <typename Parse>
auto parsed_naming_the_file(const std::filesystem::path& path, std::string_view bytes, Parse parse)
{
    try {
        return parse(bytes);
    } catch (const RunTimeFailure& failure) {
        if (failure.code() != failure::input_past_end) throw;
        throw RunTimeFailure(failure.code(), path.string() + ", line " + std::to_string(last_line_with_text(bytes)) +
                                                 ": " + failure.detail());
    }
}

} // namespace

std::string stored_form(std::string_view text)
{
    std::string stored(text);
    // The cast below matters where char is signed: bytes from 128 up would be negative there and
    // be blanked as control bytes.
    for (char& c : stored) {
        if (c == '"') c = '\'';
        else if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    return stored;
}

std::string quotable_form(std::string_view text)
{
    std::string quotable(text);
    for (char& c : quotable)
        if (c == '"') c = '\'';
    return quotable;
}

bool shown_under(std::string_view record_name, std::string_view caller)
{
    return same_ignoring_case(stored_form(shown_name(record_name)), stored_form(caller));
}

double account_value(std::string_view account_text) { return number_text_value(account_text); }

bool new_month_due(std::string_view month_stamp, std::string_view today)
{
    // Months are compared for difference, not order, so month 12 followed by month 1 is due here
    // already. The years decide only within the same month number, as when nobody called for a
    // whole year.
    if (month_of(month_stamp) != month_of(today)) return true;
    // Only a year gone by counts: a stamp from a clock that was ahead, or one whose year cannot be read,
    // must not empty the table.
    const auto stamp_year = year_of(month_stamp);
    const auto this_year = year_of(today);
    return stamp_year && this_year && *this_year > *stamp_year;
}

PlayerTable parse_player_file(std::string_view bytes)
{
    FieldReader reader(bytes);
    PlayerTable table;
    // An empty file fails here, because the header's fields are asked for before at_end is.
    table.header() = reader.next_record();
    table.record_count = 1;
    // The capacity is tested only once at_end has found more content, so a table filled exactly,
    // with empty lines after it, still passes.
    while (!reader.at_end()) {
        // The door never writes more than the table holds; a longer file was put together by hand and
        // is left for the sysop to mend rather than cut short by the next save.
        if (table.record_count == PlayerTable::capacity)
            throw RunTimeFailure(failure::index_out_of_range,
                                 std::string(player_file_name) + " holds more than 50 players");
        ++table.record_count;
        table.entry(table.record_count) = reader.next_record();
    }
    return table;
}

PlayerRecord parse_champion_file(std::string_view bytes)
{
    FieldReader reader(bytes);
    return reader.next_record();
}

PlayerTable player_table_of(const std::filesystem::path& path, std::string_view bytes)
{
    return parsed_naming_the_file(path, bytes, [](std::string_view read) { return parse_player_file(read); });
}

PlayerTable read_player_table(const std::filesystem::path& path)
{
    return player_table_of(path, read_whole_file(path));
}

PlayerRecord read_champion_record(const std::filesystem::path& path)
{
    return parsed_naming_the_file(path, read_whole_file(path),
                                  [](std::string_view read) { return parse_champion_file(read); });
}

std::string record_line(const PlayerRecord& record)
{
    return "\"" + quotable_form(record.name) + "\",\"" + quotable_form(record.date) + "\",\"" +
           quotable_form(record.account) + "\"" + crlf;
}

std::string player_file_text(const PlayerTable& table)
{
    std::string text;
    for (int n = 1; n <= table.record_count; ++n) text += record_line(table.entry(n));
    return text;
}

std::filesystem::path existing_data_file(const Door& door, std::string_view name)
{
    return existing_data_file(door.work_dir, name);
}

std::filesystem::path existing_data_file(const std::filesystem::path& folder, std::string_view name)
{
    auto found = find_file_any_case(folder, name);
    if (!found)
        throw RunTimeFailure(failure::file_not_found, "cannot find " + std::string(name) + " in " + folder.string());
    return *found;
}

std::filesystem::path data_file_for_writing(const Door& door, std::string_view name)
{
    // On a file system that tells letter cases apart, writing under the canonical name would put a
    // second file beside the one in use.
    auto found = find_file_any_case(door.work_dir, name);
    return found ? *found : door.file(std::string(name));
}

void read_player_file(Door& door)
{
    auto& s = door.state;
    // Read into the heap, not this frame: a table on the stack (5 KB) takes a start's deepest calls two pages
    // further down, pages an idle door keeps for the rest of the visit. new, for the table to be made there
    // in place.
    const std::unique_ptr<PlayerTable> read(
        new PlayerTable(read_player_table(existing_data_file(door, player_file_name))));
    PlayerTable& table = *read;
    const std::string date = today(door);
    s.current = CurrentPlayer{};
    s.current_former_name.clear();
    // Every record that is the caller's is dated today; if more than one is, the last one wins.
    auto last_found = [&](auto&& is_callers) {
        int found = 0;
        for (int n = 2; n <= table.record_count; ++n) {
            if (!is_callers(table.entry(n).name)) continue;
            found = n;
            s.current.previous_date = table.entry(n).date;
            s.current.account = account_value(table.entry(n).account);
            table.entry(n).date = date;
        }
        return found;
    };
    const std::string caller = stored_form(s.caller_name);
    int found = last_found([&](std::string_view name) { return shown_under(name, caller); });
    // A record an older door saved under the name's UTF-8 bytes is shown, and so found, under the name's
    // form; one it saved under a form no screen shows is found by that, for a caller who has no other.
    std::string own_form = found ? shown_name(table.entry(found).name) : caller;
    for (const std::string& former : former_forms(s.caller_name_as_given)) {
        if (found) break;
        const std::string saved_as = stored_form(former);
        found = last_found([&](std::string_view name) { return same_ignoring_case(stored_form(name), saved_as); });
    }
    if (found) {
        // From this visit on the record is under the name's form, in the letter case it was saved in when
        // it was found so.
        PlayerRecord& record = table.entry(found);
        if (record.name != own_form) s.current_former_name = record.name;
        record.name = own_form;
        s.current.name = own_form;
    }
    s.table = std::move(table);
    s.player_file_read = true;
}

void read_champion_file(Door& door)
{
    auto& s = door.state;
    s.all_time = read_champion_record(existing_data_file(door, champion_file_name));
    s.all_time_name_copy = shown_name(s.all_time.name);
    s.all_time_account_copy = s.all_time.account;
}

void start_new_month(Door& door)
{
    auto& s = door.state;
    const std::string date = today(door);
    if (!new_month_due(s.table.header().date, date)) return;

    DataLock lock = visit_lock(door);
    // Another node may have begun the month since this one read the file; its players must stay.
    read_player_file(door);
    if (!new_month_due(s.table.header().date, date)) return;

    // On the heap for the reason read_player_file gives.
    const auto fresh = std::make_unique<PlayerTable>();
    fresh->header() = PlayerRecord{s.table.entry(2).name, date, s.table.entry(2).account};
    fresh->record_count = 1;
    write_file_atomically(data_file_for_writing(door, player_file_name), player_file_text(*fresh));
    s.table = *fresh;
    s.current = CurrentPlayer{};
    s.current_former_name.clear();
    read_player_file(door);
}

void sort_table(PlayerTable& table)
{
    if (table.record_count < 3) return;
    table.entry(table.record_count); // every entry in use made, however the count was set
    auto first = table.entries.begin() + 1;
    auto last = table.entries.begin() + table.record_count;
    std::stable_sort(first, last, [](const PlayerRecord& a, const PlayerRecord& b) {
        return account_value(a.account) > account_value(b.account);
    });
}

void write_player_file(Door& door)
{
    // The form that is given a FolderSyncs leaves the syncing to its caller, so one save can share
    // it among several files; this form has a single file and syncs at once.
    FolderSyncs syncs;
    write_player_file(door, syncs);
    syncs.sync_all();
}

void write_player_file(Door& door, FolderSyncs& syncs, core::Compared compared)
{
    write_file_atomically(data_file_for_writing(door, player_file_name), player_file_text(door.state.table), syncs,
                          core::WhenFolderRefuses::fail, compared);
}

void write_champion_file(Door& door)
{
    FolderSyncs syncs;
    write_champion_file(door, syncs);
    syncs.sync_all();
}

void write_champion_file(Door& door, FolderSyncs& syncs, core::Compared compared)
{
    write_file_atomically(data_file_for_writing(door, champion_file_name), record_line(door.state.all_time), syncs,
                          core::WhenFolderRefuses::fail, compared);
}

} // namespace pegola::records
