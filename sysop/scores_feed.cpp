#include "sysop/scores_feed.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "door/base/text_file.h"
#include "door/line/code_page_437.h"
#include "door/records/bulletins.h"
#include "door/records/data_lock.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "door/records/player_name.h"

namespace pegola::sysop {

namespace {

std::string utf8_of(std::string_view cp437)
{
    std::string text;
    for (char byte : cp437) text += line::cp437_to_utf8(static_cast<std::uint8_t>(byte));
    return text;
}

// The text in UTF-8, each character that escape has a replacement for replaced.
std::string utf8_escaped(std::string_view cp437, std::string_view (*escape)(char))
{
    std::string text;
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
    if (!std::isfinite(value)) return "null";
    char digits[32];
    std::to_chars_result end{};
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
    else end = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, end.ptr);
}

namespace {

std::string json_champion(const PlayerRecord& record, bool with_date)
{
    if (record.name.empty()) return "null";
    std::string object = "{\"name\": " + json_string(record.name) + ", \"account\": " + json_account(record.account) +
                         ", \"money\": " + json_string(records::money_text(record.account));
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

std::string html_text(std::string_view cp437) { return utf8_escaped(cp437, html_escape); }

namespace {

std::string html_champion(std::string_view title, const PlayerRecord& record, bool with_date)
{
    std::string line = "<p>" + std::string(title) + ": ";
    if (record.name.empty()) return line + "none yet</p>\n";
    line += "<strong>" + html_text(record.name) + "</strong> with " + html_text(records::money_text(record.account));
    if (with_date) line += ", last played " + html_text(record.date);
    return line + "</p>\n";
}

} // namespace

Scores read_scores(const std::filesystem::path& folder)
{
    records::DataLock lock(folder, records::DataLock::Kind::shared_read_only);
    Scores scores;
    scores.table =
        records::parse_player_file(read_whole_file(records::existing_data_file(folder, records::player_file_name)));
    scores.all_time =
        records::parse_champion_file(read_whole_file(records::existing_data_file(folder, records::champion_file_name)));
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
                ", \"money\": " + json_string(records::money_text(player.account)) +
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
                html_text(records::money_text(player.account)) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</body>\n</html>\n";
    return html;
}

std::string scores_text(const Scores& scores) { return records::mono_bulletin_text(scores.table); }

} // namespace pegola::sysop
