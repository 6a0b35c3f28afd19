// A league report: one board's month (or, from a hub, every board's) as it travels between boards in a
// file attach. Made by send, and parsed here as the hostile input it is on the receiving board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/ftn_address.h"
#include "door/base/player_table.h"
#include "sysop/league_settings.h"

namespace pegola::sysop {

// The most a report file may hold: every board of a full league with a full ranking fits in a fraction.
inline constexpr std::size_t league_report_limit = 2 * 1024 * 1024;
inline constexpr std::size_t league_rows_limit = 50;
// What every report file starts with: a file in the inbound that fits a report's name but not this is
// some other program's and is left alone.
inline constexpr std::string_view league_report_magic = "PEGOLA LEAGUE REPORT 1\r\n";

// One board's month: what it last said of itself.
struct BoardSection {
    FtnAddress address;
    std::string name;                  // the board's name, code page 437
    int month = 0;                     // year * 100 + month: 202701
    std::uint64_t serial = 0;          // the sending board's count when it said this
    std::vector<PlayerRecord> players; // ranking order; accounts in the door's form (" 1500")
};

// The same players in the same order, every field alike.
bool same_players(const std::vector<PlayerRecord>& a, const std::vector<PlayerRecord>& b);

struct LeagueReport {
    std::string league;
    FtnAddress from;
    std::uint64_t serial = 0; // grows with every send of the sender's
    std::vector<BoardSection> boards;
};

// The league's own state file holds the same sections, with this board's count and whether a change is
// still to be sent.
struct LeagueFile {
    LeagueReport report;
    bool unsent = false;
};
enum class LeagueFileKind { report, state };

// The bytes of a report or a state file: code page 437, CR LF, fields separated by tabs.
std::string league_file_text(const LeagueFile& file, LeagueFileKind kind);
std::string league_report_text(const LeagueReport& report);

// The bytes read strictly: their size, the counts of boards and rows, every field's form and length,
// names of printable code page 437, the rows in ranking order, nothing after the end line. One line
// saying what is wrong otherwise.
core::Expected<LeagueFile, std::string> parse_league_file(std::string_view bytes, LeagueFileKind kind);
core::Expected<LeagueReport, std::string> parse_league_report(std::string_view bytes);

// Why this board does not take the report: another league, a sender that is neither this member's hub
// nor this hub's member (nor this board itself), no section of the sender's own. nullopt: it may.
std::optional<std::string> refusal_for(const LeagueSettings& settings, const LeagueReport& report);

// "2027-01" for 202701.
std::string month_text(int month);
// The month of a month stamp MM-DD-YYYY, as BoardSection has it; nullopt for anything else.
std::optional<int> month_of_stamp(std::string_view stamp);

} // namespace pegola::sysop
