// The player file PEGOLA.dat and the champion file champion.txt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/data_file_names.h"
#include "door/base/door.h"
#include "door/base/player_table.h"
#include "door/base/text_file.h"

namespace pegola::records {

using core::champion_file_name;
using core::player_file_name;

// Fills the table from the player file and finds the caller in it (the caller's record dated today): the
// record shown under the caller's name (shown_under), else one saved under a former form of it
// (former_forms); a record found so is renamed to the form it is shown in.
void read_player_file(Door& door);
// Fills the all-time record, and the copies the statistics screen shows, from the champion file.
void read_champion_file(Door& door);
// When a new month is due (new_month_due): the month's leader becomes the header's champion and the
// file keeps nothing else. Holds the data lock while it looks and writes.
void start_new_month(Door& door);
// Entries 2 to record count by account, highest first; equal accounts keep their order.
void sort_table(PlayerTable& table);
// The table as it stands, header first, replacing the player file whole (unless it holds that already, or
// compared says the caller found it different).
void write_player_file(Door& door);
void write_player_file(Door& door, FolderSyncs& syncs, core::Compared compared = core::Compared::not_yet);
// The all-time record, replacing the champion file whole (the same).
void write_champion_file(Door& door);
void write_champion_file(Door& door, FolderSyncs& syncs, core::Compared compared = core::Compared::not_yet);

// The pieces the operations above are made of, also used by the exit path's save under the lock.

// A caller's name in the form it is stored and compared in: a double quote would end the field and a
// control byte could end the line, so each quote becomes an apostrophe and each byte below 32 a blank.
std::string stored_form(std::string_view text);
// Whether a record is the caller's: it is shown under the caller's name (shown_name), in its stored form,
// letters a to z in either case.
bool shown_under(std::string_view record_name, std::string_view caller_name);
// A field as it can stand between quotes: a double quote (only an unquoted field can hold one) would end
// it early and becomes an apostrophe; every other byte, a line end included, is written as it was read.
std::string quotable_form(std::string_view text);
// The numeric value of an account text; text that does not start with a number is 0.
double account_value(std::string_view account_text);
// True when the month stamp's month number is not today's (an empty or unreadable month counts as 0),
// or when today's year is later than the stamp's year where that can be read (both MM-DD-YYYY). A stamp
// later than today, or one without a year, is never a new month by its year.
bool new_month_due(std::string_view month_stamp, std::string_view today);

// The player file's bytes as a table; a run-time failure for a file that ends inside a record (62)
// or holds more records than the table (9).
PlayerTable parse_player_file(std::string_view bytes);
// The champion file's bytes as its one record; a run-time failure for a file that ends inside it.
PlayerRecord parse_champion_file(std::string_view bytes);
// The player or champion file at path, read whole and parsed as above; a file that ends inside a record
// is reported with the file's path and the line it ends on, since the same words fit either file.
PlayerTable read_player_table(const std::filesystem::path& path);
PlayerRecord read_champion_record(const std::filesystem::path& path);
// The same for bytes already read from path.
PlayerTable player_table_of(const std::filesystem::path& path, std::string_view bytes);
// One record as a line of the file: three quoted fields, CR LF; each field in its quotable form.
std::string record_line(const PlayerRecord& record);
// The whole player file for the table: entries 1 to record count.
std::string player_file_text(const PlayerTable& table);

// Where a data file is: the file of that name in any letter case in the door's folder; a run-time
// failure (file not found) when there is none.
std::filesystem::path existing_data_file(const Door& door, std::string_view name);
std::filesystem::path existing_data_file(const std::filesystem::path& folder, std::string_view name);
// Where to write a data file: the one that is there, in whatever case, else the canonical name.
std::filesystem::path data_file_for_writing(const Door& door, std::string_view name);

} // namespace pegola::records
