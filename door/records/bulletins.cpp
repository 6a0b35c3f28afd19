#include "door/records/bulletins.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/base/capitals.h"
#include "door/base/number_text.h"
#include "door/base/text_file.h"
#include "door/records/money_text.h"
#include "door/records/player_name.h"
#include "door/records/text_columns.h"

namespace pegola::records {

namespace {

constexpr std::size_t colour_name_width = 24;
constexpr std::size_t mono_name_width = 20;
constexpr std::size_t date_width = 10;
constexpr std::size_t money_width = 16;
// Room for the name and the money text inside the box, and in the plain champion line.
constexpr std::size_t champion_room = 49;
constexpr std::size_t mono_champion_room = 38;

// The nearest whole number, an exact half going to the even neighbour.
long rounded(double value) { return static_cast<long>(nearest_whole(value)); }

bool turned_off(std::string_view path) { return in_capitals(path) == "NONE"; }

// Skips 7 columns, draws the two-character shade, switches to cyan on blue.
std::string left_edge() { return cat("\x1b[7C", "\x1b[34;40m", shade, shade, "\x1b[36;44m"); }

std::string rule() { return std::string(57, horizontal); }

// A line of the box: its 57 columns between the two vertical lines.
std::string box_line(std::string_view inside) { return cat(left_edge(), " ", vertical, inside, vertical, " \r\n"); }

std::string edge_line(char left_piece, char right_piece)
{
    return cat(left_edge(), " ", left_piece, rule(), right_piece, " \r\n");
}

// Places 1 to 10 are entries 2 to 11; one beyond the record count is an empty row.
PlayerRecord place_entry(const PlayerTable& table, int place)
{
    return place + 1 <= table.record_count ? table.entry(place + 1) : PlayerRecord{};
}

std::string champion_line(std::string_view name, std::string_view account)
{
    const std::string money = money_text(account);
    // A name too long for the box is cut, so that the line keeps its 120 characters.
    const std::string shown = shown_name(name).substr(0, champion_room - money.size());
    const long x = static_cast<long>(shown.size() + money.size());
    const long left = rounded((50.0 - static_cast<double>(x)) / 2.0);
    const long right = 49 - x - left;
    return cat(left_edge(), " ", vertical, blanks(left), "\x1b[0;31;47m", " ", shown, " ", "\x1b[1;34m", "with",
               "\x1b[0;31;47m", " ", money, " ", "\x1b[1;36;44m", blanks(right), vertical, " \r\n");
}

std::string colour_row(int place, const PlayerRecord& record)
{
    if (record.name.empty()) return box_line(cat(" ", "\x1b[31m", place_text(place), blanks(50), "\x1b[36m", "  "));
    return box_line(cat(" ", "\x1b[31m", place_text(place), "\x1b[37m",
                        in_column(shown_name(record.name), colour_name_width), "\x1b[33m",
                        in_column(record.date, date_width), "\x1b[37m",
                        right_aligned(money_text(record.account), money_width), "\x1b[36m", "  "));
}

std::string mono_champion_line(std::string_view name, std::string_view account)
{
    const std::string tail = " with " + money_text(account);
    const std::string text = cat(shown_name(name).substr(0, mono_champion_room - tail.size()), tail);
    const long gap = rounded((40.0 - static_cast<double>(text.size())) / 2.0 - 1.0);
    return cat(blanks(gap), text, "\r\n");
}

std::string mono_row(int place, const PlayerRecord& record)
{
    if (record.name.empty()) return cat(place_text(place), blanks(36), "\r\n");
    return cat(place_text(place), in_column(shown_name(record.name), mono_name_width),
               right_aligned(money_text(record.account), money_width), "\r\n");
}

std::string caption(std::string_view words)
{
    return box_line(cat(blanks(17), "\x1b[31m", "* ", "\x1b[33m", words, "\x1b[31m", "*", blanks(15), "\x1b[36m", " "));
}

// Each bulletin that is not turned off, where it goes and its text.
std::vector<std::pair<std::filesystem::path, std::string>> bulletin_files(const Door& door)
{
    const auto& s = door.state;
    auto where = [&](const std::string& path) { return resolve_any_case(door.work_dir / path); };
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    if (!turned_off(s.color_bulletin_path))
        files.emplace_back(where(s.color_bulletin_path), colour_bulletin_text(s.table, s.all_time));
    if (!turned_off(s.mono_bulletin_path)) files.emplace_back(where(s.mono_bulletin_path), mono_bulletin_text(s.table));
    return files;
}

} // namespace

std::string colour_bulletin_text(const PlayerTable& table, const PlayerRecord& all_time)
{
    std::string text = cat("\x1b[2J", "\x1b[9C", "\x1b[0;1;36;44m", " ", '\xDA', rule(), '\xBF', " \r\n");
    text += box_line(cat(blanks(18), "\x1b[37m", blanks(7), "PEGOLA", blanks(25), "\x1b[36m", " "));
    text += box_line(cat(blanks(26), "\x1b[31m", "Top 10", blanks(24), "\x1b[36m", " "));
    text += edge_line('\xC3', '\xB4');
    text += caption("Last Months Champion ");
    text += champion_line(table.header().name, table.header().account);
    text += caption(" All Time Champion   ");
    text += champion_line(all_time.name, all_time.account);
    text += edge_line('\xC3', '\xB4');
    for (int place = 1; place <= 10; ++place) text += colour_row(place, place_entry(table, place));
    text += edge_line('\xC0', '\xD9');
    text += cat("\x1b[44m", "\x1b[7C", "\x1b[34;40m", std::string(62, shade), "\x1b[0m", "\r\n");
    return text;
}

std::string mono_bulletin_text(const PlayerTable& table)
{
    const std::string equals(40, '=');
    std::string text = cat(blanks(15), "PEGOLA\r\n");
    text += "                Top 10\r\n";
    text += cat(equals, "\r\n");
    text += "       * Last Months Champion *\r\n";
    text += mono_champion_line(table.header().name, table.header().account);
    text += cat(std::string(40, '-'), "\r\n");
    for (int place = 1; place <= 10; ++place) text += mono_row(place, place_entry(table, place));
    text += cat(equals, "\r\n");
    return text;
}

void write_bulletins(Door& door)
{
    FolderSyncs syncs;
    write_bulletins(door, syncs);
    syncs.sync_all();
}

void write_bulletins(Door& door, FolderSyncs& syncs)
{
    // A bulletin often sits in the BBS's own folder, which the door may not write; it is rebuilt on every
    // visit that saves, so a crash while it is written in place loses nothing.
    for (const auto& [path, text] : bulletin_files(door))
        write_file_atomically(path, text, syncs, core::WhenFolderRefuses::write_in_place);
}

std::vector<BulletinFile> look_at_bulletins(const Door& door)
{
    std::vector<BulletinFile> bulletins;
    for (auto& [path, text] : bulletin_files(door)) {
        const bool held = core::holds_exactly(path, text);
        bulletins.push_back({std::move(path), std::move(text), held});
    }
    return bulletins;
}

void write_changed_bulletins(const std::vector<BulletinFile>& bulletins, FolderSyncs& syncs)
{
    for (const BulletinFile& bulletin : bulletins)
        if (!bulletin.held_already)
            write_file_atomically(bulletin.path, bulletin.text, syncs, core::WhenFolderRefuses::write_in_place,
                                  core::Compared::found_different);
}

bool bulletins_hold_already(const Door& door)
{
    for (const auto& [path, text] : bulletin_files(door))
        if (!core::holds_exactly(path, text)) return false;
    return true;
}

} // namespace pegola::records
