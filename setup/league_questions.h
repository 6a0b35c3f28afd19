// pegola-setup league: the questions for the league settings (league.cfg), which pegola-sysop league
// reads, and the file's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "setup/console.h"

namespace pegola::setup {

inline constexpr const char* league_settings_file_name = "league.cfg";

struct LeagueAnswers {
    std::string league;
    std::string address;
    std::string board;
    bool hub = false;
    std::string hub_address;          // a member's
    std::vector<std::string> members; // a hub's
    std::string outbound;
    std::string inbound;
    std::string colour_bulletin;
    std::string plain_bulletin;
};

// Asks each question until its answer can stand in the file (a name of printable code page 437, an
// address such as 1:2/3, M or H); nullopt once the input has ended.
std::optional<LeagueAnswers> ask_league(Console& console);

// league.cfg: one "keyword value" line a setting, CR LF, with a comment line on top.
std::string league_settings_text(const LeagueAnswers& answers);

} // namespace pegola::setup
