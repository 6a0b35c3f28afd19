// The league settings in the door's folder (league.cfg): which league this board plays in, as which
// board, through which mailer folders, and where its league bulletins go.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/ftn_address.h"
#include "core/league_names.h"

namespace pegola::sysop {

using core::FtnAddress;

inline constexpr std::string_view league_settings_name = "league.cfg";
using core::league_name_limit;
using core::printable_league_name;
// The most boards one league holds, the hub included.
inline constexpr std::size_t league_board_limit = 256;

enum class LeagueRole { member, hub };

struct LeagueSettings {
    std::string league; // the league's name, code page 437
    FtnAddress address; // this board's
    std::string board;  // this board's name as the league shows it
    LeagueRole role = LeagueRole::member;
    FtnAddress hub;                  // a member's hub
    std::vector<FtnAddress> members; // a hub's members
    std::filesystem::path outbound;  // the mailer's BSO outbound for this board's zone
    std::filesystem::path inbound;   // the mailer's secure inbound
    std::string colour_bulletin;     // a path, or NONE in any letter case
    std::string plain_bulletin;

    // The boards this one sends to: its hub, or its members.
    std::vector<FtnAddress> destinations() const;
    // True when a report from this address may be taken: the hub of a member, a member of a hub.
    bool may_send_to_us(const FtnAddress& sender) const;
};

// The settings file's text; one line ("league.cfg line 4: ...") naming what is missing or malformed.
core::Expected<LeagueSettings, std::string> parse_league_settings(std::string_view bytes);

// league.cfg from the door's folder (in any letter case), its relative paths taken from that folder.
core::Expected<LeagueSettings, std::string> read_league_settings(const std::filesystem::path& folder);

} // namespace pegola::sysop
