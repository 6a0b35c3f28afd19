// The door's scores for a board's web page or a scoreboard: the month's ranking and the two champions,
// read from the door's own files, as JSON, a small HTML page or the plain bulletin.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "door/base/player_table.h"

namespace pegola::sysop {

struct Scores {
    PlayerTable table;     // the header (last month's champion, the month stamp), then the ranking
    PlayerRecord all_time; // the all-time champion
};

// PEGOLA.dat and champion.txt from folder (in any letter case), read under the lock the door's save
// takes, the ranking put in order; nothing is written. A run-time failure, as a visit meets it, for a
// file that is missing or malformed.
Scores read_scores(const std::filesystem::path& folder);

// {"month_started": "MM-DD-YYYY", "ranking": [{"rank", "name", "account", "money", "last_played"}...],
//  "last_month_champion": {"name", "account", "money"} or null,
//  "all_time_champion": {"name", "account", "money", "last_played"} or null}; texts turned from code
// page 437 into UTF-8, an account as a number (null when it is none) and as the door shows it.
std::string scores_json(const Scores& scores);
// A page of its own in UTF-8: the two champions and the ranking as a table, every text escaped.
std::string scores_html(const Scores& scores);
// The plain bulletin the door writes: the top ten and last month's champion, code page 437, CR LF.
std::string scores_text(const Scores& scores);

// The pieces the feeds are made of, for the league's: a code page 437 text as a JSON string in UTF-8
// (quotes, backslashes and <, >, & escaped), an account as a JSON number (null when it is none), a text
// for HTML in UTF-8 with every special character escaped.
std::string json_string(std::string_view cp437);
std::string json_account(std::string_view account_text);
std::string html_text(std::string_view cp437);

} // namespace pegola::sysop
