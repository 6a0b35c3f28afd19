// What callers and the web see of the league: its players ranked across boards, and the boards ranked by
// their best player, as two bulletins drawn as the door's own are, as JSON and as a page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "door/base/player_table.h"
#include "sysop/league_settings.h"
#include "sysop/league_state.h"

namespace pegola::sysop {

struct LeaguePlayer {
    PlayerRecord record;
    FtnAddress address; // the player's board
    std::string board;
};

struct LeagueBoard {
    FtnAddress address;
    std::string name;
    int month = 0;
    std::uint64_t serial = 0;
    int players = 0;                  // this month's: none for a board still in an older month
    std::optional<PlayerRecord> best; // its first this month
};

struct LeagueTable {
    std::string league;
    int month = 0;                     // the newest month any board reports; 0 while none has
    std::vector<LeaguePlayer> players; // the month's players of every board, highest account first
    std::vector<LeagueBoard> boards;   // every board, the one with the best player first
};

// Only the newest month counts: a board that has not begun it yet shows no players. Equal accounts are
// ordered by board address, then by the board's own ranking, so that every board shows the same table.
LeagueTable league_table(const LeagueState& state);

// The colour bulletin (ANSI, code page 437, CR LF): the top ten players with their boards and the top five
// boards with their best players, in the box and colours of the door's own; 24 lines, one screen.
std::string league_colour_bulletin(const LeagueTable& table);
// The plain bulletin, 60 columns wide: the same two lists.
std::string league_plain_bulletin(const LeagueTable& table);
// {"league", "month", "players": [{"rank", "name", "account", "money", "last_played", "board", "address"}],
//  "boards": [{"rank", "address", "name", "month", "serial", "players", "best": {...} or null}]}.
std::string league_json(const LeagueTable& table);
// A page of its own in UTF-8, every text escaped.
std::string league_html(const LeagueTable& table);

// Writes both bulletins the settings name (NONE turns one off), each replaced whole, or in place where
// its folder refuses a new file, as the door's are; a run-time failure when one cannot be written.
void write_league_bulletins(const LeagueSettings& settings, const LeagueTable& table);

} // namespace pegola::sysop
