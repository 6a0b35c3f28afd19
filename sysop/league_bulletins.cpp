/*
 * Ranks the league's state into one table and renders it as a colour screen, plain text, JSON or
 * HTML. league_table does all the choosing and sorting; the renderers walk its two lists in order
 * and number the places as they go, so a rank is the same in each form. The two bulletins stop at
 * the first places of each list, while JSON and HTML carry the lists whole. write_league_bulletins
 * is the one function here that touches the disk; the others only build values and text.
 */
#include "sysop/league_bulletins.h"

#include <algorithm>

#include "door/base/capitals.h"
#include "door/base/text_file.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "door/records/text_columns.h"
#include "sysop/scores_feed.h"

namespace pegola::sysop {

namespace {

using records::blanks;
using records::cat;
using records::horizontal;
using records::in_column;
using records::money_text;
using records::place_text;
using records::right_aligned;
using records::shade;
using records::vertical;

// Ten players and five boards: the colour bulletin then fits one 80x25 screen, as the door's own does.
constexpr int player_places = 10;
constexpr int board_places = 5;
// Columns between the two vertical lines: 1 blank, 4 for the place, 22, 16 and 12 for the three
// fields, 2 blanks. A width changed in colour_row must be made up here and in empty_colour_row.
constexpr std::size_t box_width = 57;
// The sum of a plain row: 4 for the place, 20, 20 and 16.
constexpr std::size_t plain_width = 60;

// text in the middle of width columns, cut to them.
std::string centred(std::string_view text, std::size_t width)
{
    // Cutting first keeps the unsigned subtractions below from wrapping round on a text longer
    // than width.
    const std::string cut(text.substr(0, width));
    // An odd blank goes to the right: 13 characters in 60 columns get 23 blanks before them and 24
    // after.
    const std::size_t left = (width - cut.size()) / 2;
    return cat(blanks(left), cut, blanks(width - cut.size() - left));
}

// Moves the cursor over the 7 margin columns instead of writing blanks, draws two columns of the
// box's shadow, then sets the colours of the frame.
std::string left_edge() { return cat("\x1b[7C", "\x1b[34;40m", shade, shade, "\x1b[36;44m"); }

// Expects inside to fill exactly box_width visible columns and to end in the frame's colour (36),
// because the right-hand line is drawn in whatever colour inside leaves behind.
std::string box_line(std::string_view inside) { return cat(left_edge(), " ", vertical, inside, vertical, " \r\n"); }

std::string edge_line(char left_piece, char right_piece)
{
    return cat(left_edge(), " ", left_piece, std::string(box_width, horizontal), right_piece, " \r\n");
}

// Month 0 stands for a table without any reported month; league_json writes it as null.
std::string month_words(int month) { return month == 0 ? "No month reported yet" : "Month " + month_text(month); }

std::string league_line(const LeagueTable& table) { return table.league + " - " + month_words(table.month); }

// Each field is padded as bare text and the colour codes are put between the fields; padded
// together, the bytes of the codes would count as columns and shift the right edge.
std::string colour_row(int place, std::string_view first, std::string_view second, std::string_view money)
{
    return box_line(cat(" ", "\x1b[31m", place_text(place), "\x1b[37m", in_column(first, 22), "\x1b[33m",
                        in_column(second, 16), "\x1b[37m", right_aligned(money, 12), "\x1b[36m", "  "));
}

// The 50 blanks stand for the three fields of colour_row, 22 + 16 + 12, so the frame stays
// straight.
std::string empty_colour_row(int place)
{
    return box_line(cat(" ", "\x1b[31m", place_text(place), blanks(50), "\x1b[36m", "  "));
}

// The joined text is built only to be measured; the same pieces then go out with colours between
// them. "Top 10 Players" measures 18 with its stars, which gives 19 blanks before and 20 after.
// More than 53 characters of words would make the unsigned subtraction wrap.
std::string colour_caption(std::string_view words)
{
    const std::string shown = cat("* ", words, " *");
    const std::size_t left = (box_width - shown.size()) / 2;
    return box_line(cat(blanks(left), "\x1b[31m", "* ", "\x1b[33m", words, "\x1b[31m", " *", "\x1b[36m",
                        blanks(box_width - shown.size() - left)));
}

// A board without a best player still takes its place in the list, with the name and money columns
// empty.
std::string best_name(const LeagueBoard& board) { return board.best ? board.best->name : ""; }
std::string best_money(const LeagueBoard& board) { return board.best ? money_text(board.best->account) : ""; }

std::string plain_row(int place, std::string_view first, std::string_view second, std::string_view money)
{
    return cat(place_text(place), in_column(first, 20), in_column(second, 20), right_aligned(money, 16), "\r\n");
}

std::string plain_heading(std::string_view words)
{
    // Trailing blanks of a centred line are left off, as the door's own plain bulletin has them.
    std::string line = centred(words, plain_width);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\r\n";
}

std::string json_best(const LeagueBoard& board)
{
    if (!board.best) return "null";
    return "{\"name\": " + json_string(board.best->name) + ", \"account\": " + json_account(board.best->account) +
           ", \"money\": " + json_string(money_text(board.best->account)) + "}";
}

// Only the word itself, in capitals or not, turns a bulletin off; an empty path does not.
bool turned_off(std::string_view path) { return in_capitals(path) == "NONE"; }

} // namespace

LeagueTable league_table(const LeagueState& state)
{
    LeagueTable table;
    table.league = state.league;
    // The highest month must be known before the next loop can tell which boards belong to it,
    // hence two passes over the map.
    for (const auto& [address, board] : state.boards) table.month = std::max(table.month, board.month);
    // The map holds the boards in address order, and each board's rows in its ranking: a stable sort by
    // account keeps both for equal accounts.
    for (const auto& [address, board] : state.boards) {
        // A board behind the table's month keeps this 0 and the missing best player: its rows are
        // left out of the ranking, but it is still listed with its own month and serial.
        LeagueBoard entry{address, board.name, board.month, board.serial, 0, std::nullopt};
        if (board.month == table.month) {
            entry.players = static_cast<int>(board.players.size());
            // The rows are already ranked, so the first is the board's best.
            if (!board.players.empty()) entry.best = board.players.front();
            for (const PlayerRecord& player : board.players) table.players.push_back({player, address, board.name});
        }
        table.boards.push_back(entry);
    }
    // Accounts are held as text and must be compared as numbers: as text, "900" would come before
    // "1000". The comparison has to stay strict, since sorting with >= is undefined for equal
    // accounts.
    std::stable_sort(table.players.begin(), table.players.end(), [](const LeaguePlayer& a, const LeaguePlayer& b) {
        return records::account_value(a.record.account) > records::account_value(b.record.account);
    });
    // Boards with a best player come first, by that player's account. Past the first test both
    // have one or neither has, so checking a.best covers b.best too; two without one count as
    // equal and stay in address order.
    std::stable_sort(table.boards.begin(), table.boards.end(), [](const LeagueBoard& a, const LeagueBoard& b) {
        if (a.best.has_value() != b.best.has_value()) return a.best.has_value();
        return a.best && records::account_value(a.best->account) > records::account_value(b.best->account);
    });
    return table;
}

std::string league_colour_bulletin(const LeagueTable& table)
{
    // The top edge starts at column 9, the margin of 7 plus the 2 shadow columns of left_edge, so
    // it lines up with the box but has no shadow beside it. The bold set here lasts until the
    // reset at the end, as the codes in between change colours only.
    std::string text =
        cat("\x1b[2J", "\x1b[9C", "\x1b[0;1;36;44m", " ", '\xDA', std::string(box_width, horizontal), '\xBF', " \r\n");
    text += box_line(cat("\x1b[37m", centred("PEGOLA LEAGUE", box_width), "\x1b[36m"));
    text += box_line(cat("\x1b[33m", centred(league_line(table), box_width), "\x1b[36m"));
    text += edge_line('\xC3', '\xB4');
    text += colour_caption("Top 10 Players");
    // Places beyond the list are drawn empty rather than skipped, which keeps the screen's height
    // the same for a league of any size.
    for (int place = 1; place <= player_places; ++place) {
        if (place > static_cast<int>(table.players.size())) {
            text += empty_colour_row(place);
            continue;
        }
        const LeaguePlayer& player = table.players[static_cast<std::size_t>(place - 1)];
        text += colour_row(place, player.record.name, player.board, money_text(player.record.account));
    }
    text += edge_line('\xC3', '\xB4');
    text += colour_caption("Top 5 Boards");
    for (int place = 1; place <= board_places; ++place) {
        if (place > static_cast<int>(table.boards.size())) {
            text += empty_colour_row(place);
            continue;
        }
        const LeagueBoard& board = table.boards[static_cast<std::size_t>(place - 1)];
        text += colour_row(place, board.name, best_name(board), best_money(board));
    }
    text += edge_line('\xC0', '\xD9');
    // The shadow under the box: 62 columns from the margin end one short of the box's right side,
    // which is at 2 + 61. The reset keeps the bulletin's colours from running into what the
    // terminal shows next.
    text += cat("\x1b[44m", "\x1b[7C", "\x1b[34;40m", std::string(62, shade), "\x1b[0m", "\r\n");
    return text;
}

// Serves both as the plain bulletin file and as the output of "league show text".
std::string league_plain_bulletin(const LeagueTable& table)
{
    const std::string equals = std::string(plain_width, '=') + "\r\n";
    const std::string dashes = std::string(plain_width, '-') + "\r\n";
    std::string text = plain_heading("PEGOLA LEAGUE");
    text += plain_heading(league_line(table));
    text += equals;
    text += cat("    ", in_column("Player", 20), in_column("Board", 20), right_aligned("Account", 16), "\r\n");
    text += dashes;
    // Unlike the colour bulletin, this one ends with the list: three players give three rows, and
    // none leaves the heading alone.
    for (int place = 1; place <= player_places && place <= static_cast<int>(table.players.size()); ++place) {
        const LeaguePlayer& player = table.players[static_cast<std::size_t>(place - 1)];
        text += plain_row(place, player.record.name, player.board, money_text(player.record.account));
    }
    text += equals;
    text += cat("    ", in_column("Board", 20), in_column("Best player", 20), right_aligned("Account", 16), "\r\n");
    text += dashes;
    for (int place = 1; place <= board_places && place <= static_cast<int>(table.boards.size()); ++place) {
        const LeagueBoard& board = table.boards[static_cast<std::size_t>(place - 1)];
        text += plain_row(place, board.name, best_name(board), best_money(board));
    }
    text += equals;
    return text;
}

std::string league_json(const LeagueTable& table)
{
    std::string json = "{\n  \"league\": " + json_string(table.league) + ",\n  \"month\": " +
                       (table.month ? "\"" + month_text(table.month) + "\"" : std::string("null")) +
                       ",\n  \"players\": [";
    int rank = 0;
    for (const LeaguePlayer& player : table.players) {
        // The rank is still 0 before the first entry, so a comma is written only between entries;
        // JSON allows none after the last.
        json += rank == 0 ? "\n" : ",\n";
        json += "    {\"rank\": " + std::to_string(++rank) + ", \"name\": " + json_string(player.record.name) +
                ", \"account\": " + json_account(player.record.account) +
                ", \"money\": " + json_string(money_text(player.record.account)) +
                ", \"last_played\": " + json_string(player.record.date) + ", \"board\": " + json_string(player.board) +
                ", \"address\": \"" + core::ftn_address_text(player.address) + "\"}";
    }
    // An empty list closes on the line it was opened on, as [].
    json += table.players.empty() ? "],\n" : "\n  ],\n";
    json += "  \"boards\": [";
    rank = 0;
    for (const LeagueBoard& board : table.boards) {
        json += rank == 0 ? "\n" : ",\n";
        // The address and the month are put between quotes by hand, without json_string, so their
        // texts must never hold a quote or a backslash. The month is the board's own, which may be
        // behind the table's.
        json += "    {\"rank\": " + std::to_string(++rank) + ", \"address\": \"" +
                core::ftn_address_text(board.address) + "\", \"name\": " + json_string(board.name) + ", \"month\": \"" +
                month_text(board.month) + "\", \"serial\": " + std::to_string(board.serial) +
                ", \"players\": " + std::to_string(board.players) + ", \"best\": " + json_best(board) + "}";
    }
    json += table.boards.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

// Names and dates can come from other boards' reports, so they go through html_text before they
// enter the markup; a < in a name must not open a tag. The address is added as it is.
std::string league_html(const LeagueTable& table)
{
    std::string html = "<!DOCTYPE html>\n"
                       "<html lang=\"en\">\n"
                       "<head>\n"
                       "<meta charset=\"utf-8\">\n"
                       "<title>PEGOLA league</title>\n"
                       "<style>\n"
                       "body { font-family: sans-serif; }\n"
                       "table { border-collapse: collapse; margin-bottom: 1em; }\n"
                       "th, td { padding: 0.2em 0.8em; text-align: left; }\n"
                       "td.number { text-align: right; }\n"
                       "</style>\n"
                       "</head>\n"
                       "<body>\n"
                       "<h1>" +
                       html_text(table.league) + "</h1>\n<p>" + html_text(month_words(table.month)) + "</p>\n";
    html += "<table>\n<caption>Players</caption>\n";
    html += "<thead><tr><th>Rank</th><th>Name</th><th>Board</th><th>Last played</th><th>Account</th></tr></thead>\n"
            "<tbody>\n";
    int rank = 0;
    for (const LeaguePlayer& player : table.players)
        html += "<tr><td class=\"number\">" + std::to_string(++rank) + "</td><td>" + html_text(player.record.name) +
                "</td><td>" + html_text(player.board) + "</td><td>" + html_text(player.record.date) +
                "</td><td class=\"number\">" + html_text(money_text(player.record.account)) + "</td></tr>\n";
    html += "</tbody>\n</table>\n<table>\n<caption>Boards</caption>\n";
    html += "<thead><tr><th>Rank</th><th>Board</th><th>Address</th><th>Best player</th><th>Account</th></tr></thead>\n"
            "<tbody>\n";
    rank = 0;
    for (const LeagueBoard& board : table.boards)
        html += "<tr><td class=\"number\">" + std::to_string(++rank) + "</td><td>" + html_text(board.name) +
                "</td><td>" + core::ftn_address_text(board.address) + "</td><td>" + html_text(best_name(board)) +
                "</td><td class=\"number\">" + html_text(best_money(board)) + "</td></tr>\n";
    html += "</tbody>\n</table>\n</body>\n</html>\n";
    return html;
}

// league_receive calls this before it removes any report from the inbound, so a failure thrown
// here leaves the reports there for the next run. It is called even when no board changed, and the
// bulletins are then written again from the same state.
void write_league_bulletins(const LeagueSettings& settings, const LeagueTable& table)
{
    FolderSyncs syncs;
    // Each bulletin is turned off by itself; a file written earlier is left as it was, not
    // removed.
    if (!turned_off(settings.colour_bulletin))
        write_file_atomically(settings.colour_bulletin, league_colour_bulletin(table), syncs,
                              core::WhenFolderRefuses::write_in_place);
    if (!turned_off(settings.plain_bulletin))
        write_file_atomically(settings.plain_bulletin, league_plain_bulletin(table), syncs,
                              core::WhenFolderRefuses::write_in_place);
    // Runs once, after both writes have added to syncs.
    syncs.sync_all();
}

} // namespace pegola::sysop
