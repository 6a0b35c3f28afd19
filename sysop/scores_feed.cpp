#include "sysop/scores_feed.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"
#include "door/line/code_page_437.h"
#include "door/records/bulletins.h"
#include "door/records/data_lock.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "door/records/player_name.h"

namespace pegola::sysop {

namespace {

// The cast keeps bytes from 128 up in the range 128 to 255 where char is signed.
std::string utf8_of(std::string_view cp437)
{
    std::string text;
    for (char byte : cp437) text += line::cp437_to_utf8(static_cast<std::uint8_t>(byte));
    return text;
}

// Far more than the player file of a full table takes, and far less than would strain the feed's memory.
constexpr std::size_t largest_data_file = std::size_t{4} << 20;

// An account as the door shows a caller their own: the amount it reads from the text, in the door's
// form. For every account the door wrote that is the text itself; for a hand-edited one ("1e4", "12abc")
// it is the amount the caller would play with, not the text with commas put into it.
std::string shown_account(std::string_view account_text)
{
    return records::account_text(records::account_value(account_text));
}

std::string shown_money(std::string_view account_text) { return records::money_text(shown_account(account_text)); }

// The text in UTF-8, each character that escape has a replacement for replaced.
std::string utf8_escaped(std::string_view cp437, std::string_view (*escape)(char))
{
    std::string text;
    // Escaping byte by byte after the conversion works because the escaped characters are all
    // ASCII, and the bytes of a longer UTF-8 sequence are all 128 or more. An empty replacement
    // means the character is kept.
    for (char c : utf8_of(cp437)) {
        std::string_view replacement = escape(c);
        if (replacement.empty()) text += c;
        else text += replacement;
    }
    return text;
}

std::string_view json_escape(char c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    // A page that puts the feed inside a script element must not meet its end tag in a name.
    case '<': return "\\u003c";
    case '>': return "\\u003e";
    case '&': return "\\u0026";
    default: return {};
    }
}

} // namespace

std::string json_string(std::string_view cp437) { return "\"" + utf8_escaped(cp437, json_escape) + "\""; }

// The account as a JSON number: whole dollars as an integer, null for a value JSON cannot hold.
std::string json_account(std::string_view account_text)
{
    const double value = records::account_value(account_text);
    // JSON has no way to write infinity or NaN.
    if (!std::isfinite(value)) return "null";
    char digits[32];
    std::to_chars_result end{};
    // The integer branch avoids an exponent: the shortest form of 100000.0 would be "1e+05", but
    // here it becomes "100000". The limit is 2 to the power 53, below which a double holds whole
    // numbers exactly and the cast to 64 bits cannot overflow. A value such as 1500.5 takes the
    // other branch.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
    else end = std::to_chars(digits, digits + sizeof digits, value);
    // to_chars writes no terminating zero, so the length comes from end.ptr.
    return std::string(digits, end.ptr);
}

namespace {

std::string json_champion(const PlayerRecord& record, bool with_date)
{
    if (record.name.empty()) return "null";
    std::string object = "{\"name\": " + json_string(record.name) + ", \"account\": " + json_account(record.account) +
                         ", \"money\": " + json_string(shown_money(record.account));
    if (with_date) object += ", \"last_played\": " + json_string(record.date);
    return object + "}";
}

std::string_view html_escape(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
    }
}

} // namespace

// Quotes are escaped too, so the result fits in an attribute value as well as between tags.
std::string html_text(std::string_view cp437) { return utf8_escaped(cp437, html_escape); }

namespace {

std::string html_champion(std::string_view title, const PlayerRecord& record, bool with_date)
{
    std::string line = "<p>" + std::string(title) + ": ";
    if (record.name.empty()) return line + "none yet</p>\n";
    line += "<strong>" + html_text(record.name) + "</strong> with " + html_text(shown_money(record.account));
    if (with_date) line += ", last played " + html_text(record.date);
    return line + "</p>\n";
}

// A file of the door's, read whole up to a size that no real one reaches, and parsed as the door parses
// it; the door's failure for one it would refuse too, with a word on NUL bytes at its end, which a copy
// padded by a disk or a tool leaves and an editor does not show.
template <typename Parse>
auto parsed(const std::filesystem::path& folder, std::string_view name, Parse parse)
{
    const std::filesystem::path path = records::existing_data_file(folder, name);
    const std::string bytes = read_whole_file(path, largest_data_file + 1);
    if (bytes.size() > largest_data_file)
        throw RunTimeFailure(failure::out_of_string_space,
                             path.string() + " is larger than " + std::to_string(largest_data_file >> 20) +
                                 " MiB, which no file of the door's reaches (50 players take a few KiB): not read");
    try {
        return parse(bytes);
    } catch (const RunTimeFailure& failure) {
        const std::size_t nuls = bytes.size() - (bytes.find_last_not_of('\0') + 1);
        if (nuls == 0) throw;
        throw RunTimeFailure(failure.code(), failure.detail() + " (" + path.string() + " ends in " +
                                                 std::to_string(nuls) + " NUL byte" + (nuls == 1 ? "" : "s") +
                                                 ", which the door refuses too: remove them by hand)");
    }
}

} // namespace

Scores read_scores(const std::filesystem::path& folder)
{
    records::DataLock lock(folder, records::DataLock::Kind::shared_read_only);
    Scores scores;
    scores.table = parsed(folder, records::player_file_name, records::parse_player_file);
    scores.all_time = parsed(folder, records::champion_file_name, records::parse_champion_file);
    // The door writes the file in ranking order; one mended by hand is ranked all the same.
    records::sort_table(scores.table);
    records::show_names(scores.table, scores.all_time);
    return scores;
}

std::string scores_json(const Scores& scores)
{
    const PlayerTable& table = scores.table;
    std::string json = "{\n  \"month_started\": " + json_string(table.header().date) + ",\n  \"ranking\": [";
    for (int n = 2; n <= table.record_count; ++n) {
        const PlayerRecord& player = table.entry(n);
        json += n == 2 ? "\n" : ",\n";
        json += "    {\"rank\": " + std::to_string(n - 1) + ", \"name\": " + json_string(player.name) +
                ", \"account\": " + json_account(player.account) +
                ", \"money\": " + json_string(shown_money(player.account)) +
                ", \"last_played\": " + json_string(player.date) + "}";
    }
    json += table.record_count > 1 ? "\n  ],\n" : "],\n";
    json += "  \"last_month_champion\": " + json_champion(table.header(), false) + ",\n";
    json += "  \"all_time_champion\": " + json_champion(scores.all_time, true) + "\n}\n";
    return json;
}

std::string scores_html(const Scores& scores)
{
    const PlayerTable& table = scores.table;
    std::string html = "<!DOCTYPE html>\n"
                       "<html lang=\"en\">\n"
                       "<head>\n"
                       "<meta charset=\"utf-8\">\n"
                       "<title>PEGOLA scores</title>\n"
                       "<style>\n"
                       "body { font-family: sans-serif; }\n"
                       "table { border-collapse: collapse; }\n"
                       "th, td { padding: 0.2em 0.8em; text-align: left; }\n"
                       "td.number { text-align: right; }\n"
                       "</style>\n"
                       "</head>\n"
                       "<body>\n"
                       "<h1>PEGOLA</h1>\n";
    html += html_champion("Last month's champion", table.header(), false);
    html += html_champion("All-time champion", scores.all_time, true);
    html += "<table>\n<caption>This month, since " + html_text(table.header().date) + "</caption>\n";
    html += "<thead><tr><th>Rank</th><th>Name</th><th>Last played</th><th>Account</th></tr></thead>\n<tbody>\n";
    for (int n = 2; n <= table.record_count; ++n) {
        const PlayerRecord& player = table.entry(n);
        html += "<tr><td class=\"number\">" + std::to_string(n - 1) + "</td><td>" + html_text(player.name) +
                "</td><td>" + html_text(player.date) + "</td><td class=\"number\">" +
                html_text(shown_money(player.account)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</body>\n</html>\n";
    return html;
}

std::string scores_text(const Scores& scores)
{
    PlayerTable shown = scores.table;
    for (int n = 1; n <= shown.record_count; ++n)
        if (!shown.entry(n).name.empty()) shown.entry(n).account = shown_account(shown.entry(n).account);
    std::string text = records::mono_bulletin_text(shown);
    // A hand-edited name may hold any byte; the sysop's terminal or a board's viewer must meet none that
    // would move its cursor or change its title.
    for (char& c : text)
        if ((static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n') || c == 127) c = '?';
    return text;
}

} // namespace pegola::sysop
