/*
 * Reads the league settings file and answers from it whom this board sends to and whose reports it
 * takes. read_league_settings finds and reads the file, has parse_league_settings check the bytes,
 * then joins relative paths to the folder. Parsing first collects the lines under their keys with
 * their line numbers and only then checks them together, because what is required depends on the
 * role, which may stand on any line. The first problem ends the work with a one-line message.
 */
#include "sysop/league_settings.h"

#include <algorithm>
#include <map>
#include <optional>

#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"
#include "sysop/command_line.h"

namespace pegola::sysop {

namespace {

// Each of these may appear once. member is absent because it may repeat and is handled before this
// list is searched; hub is here but not among the keys always required, since only a member needs
// it.
constexpr std::string_view single_keys[] = {"league",   "address", "board",           "role",          "hub",
                                            "outbound", "inbound", "colour-bulletin", "plain-bulletin"};

// The result points into the text given, which must outlive it; a line of blanks alone comes back
// empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Folds A to Z only, so the upper half of code page 437 stays untouched and the locale plays no
// part.
std::string lower(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::string at_line(int line) { return std::string(league_settings_name) + " line " + std::to_string(line) + ": "; }

// The line number is kept because roles, names and addresses are checked only after the whole file
// is read, and their messages still name the line.
struct Value {
    std::string text;
    int line = 0;
};

// Net and node make a report file's name; two boards that share them would overwrite each other's.
std::optional<std::string> clash_of(const std::vector<FtnAddress>& boards)
{
    // Zone and point do not count: 1:2/3 and 1:2/3.4 both have net 2 and node 3 and so clash. The
    // first such pair is reported.
    for (std::size_t i = 0; i < boards.size(); ++i)
        for (std::size_t j = i + 1; j < boards.size(); ++j)
            if (boards[i].net == boards[j].net && boards[i].node == boards[j].node)
                return core::ftn_address_text(boards[i]) + " and " + core::ftn_address_text(boards[j]);
    return std::nullopt;
}

} // namespace

// Uses the same fields as may_send_to_us, so a board sends to exactly those it accepts reports
// from.
std::vector<FtnAddress> LeagueSettings::destinations() const
{
    return role == LeagueRole::member ? std::vector<FtnAddress>{hub} : members;
}

bool LeagueSettings::may_send_to_us(const FtnAddress& sender) const
{
    if (role == LeagueRole::member) return sender == hub;
    return std::find(members.begin(), members.end(), sender) != members.end();
}

core::Expected<LeagueSettings, std::string> parse_league_settings(std::string_view bytes)
{
    std::map<std::string, Value> values;
    std::vector<Value> member_lines;
    int number = 0;
    for (const std::string& raw : split_lines(bytes)) {
        // Counted before blank and comment lines are skipped, so messages match the numbering of
        // the file itself.
        ++number;
        const std::string_view line = trimmed(raw);
        // A '#' opens a comment only at the start of a line; further on it is part of the value.
        if (line.empty() || line.front() == '#') continue;
        const std::size_t end_of_key = line.find_first_of(" \t");
        const std::string key = lower(line.substr(0, end_of_key));
        // Everything after the key is the value, inner blanks included: "Board  Night Owl" gives
        // the key "board" and the value "Night Owl".
        const std::string value(end_of_key == std::string_view::npos ? "" : trimmed(line.substr(end_of_key)));
        if (value.empty()) return core::Unexpected(at_line(number) + "'" + shown(key) + "' has no value");
        if (key == "member") {
            member_lines.push_back({value, number});
            continue;
        }
        if (std::find(std::begin(single_keys), std::end(single_keys), key) == std::end(single_keys))
            return core::Unexpected(
                at_line(number) + "no setting '" + shown(key) +
                "' (league, address, board, role, hub, member, outbound, inbound, colour-bulletin, plain-bulletin)");
        // The key is already in lower case, so "Board" after "board" counts as a repeat.
        if (auto earlier = values.find(key); earlier != values.end())
            return core::Unexpected(at_line(number) + "'" + key + "' again (first on line " +
                                    std::to_string(earlier->second.line) + ")");
        values[key] = {value, number};
    }

    // Has to come before the lookups below: operator[] of a map adds an empty entry for a missing
    // key, which would then pass for a setting.
    for (std::string_view key :
         {"league", "address", "board", "role", "outbound", "inbound", "colour-bulletin", "plain-bulletin"})
        if (!values.count(std::string(key)))
            return core::Unexpected(std::string(league_settings_name) + ": no '" + std::string(key) + "' line");

    LeagueSettings settings;
    auto name_setting = [&](const char* key, std::string& into) -> core::Expected<void, std::string> {
        const Value& value = values[key];
        if (!printable_league_name(value.text))
            return core::Unexpected(at_line(value.line) + "'" + key +
                                    "' is 1 to 64 printable characters of code page 437, not '" + shown(value.text) +
                                    "'");
        into = value.text;
        return {};
    };
    auto address_of = [](const Value& value, const char* key, FtnAddress& into) -> core::Expected<void, std::string> {
        std::optional<FtnAddress> address = core::parse_ftn_address(value.text);
        if (!address)
            return core::Unexpected(at_line(value.line) + "'" + key +
                                    "' is an address such as 1:2/3 or 1:2/3.4, not '" + shown(value.text) + "'");
        into = *address;
        return {};
    };
    PEGOLA_TRY(name_setting("league", settings.league));
    PEGOLA_TRY(name_setting("board", settings.board));
    PEGOLA_TRY(address_of(values["address"], "address", settings.address));

    const Value& role = values["role"];
    if (lower(role.text) == "member") settings.role = LeagueRole::member;
    else if (lower(role.text) == "hub") settings.role = LeagueRole::hub;
    else return core::Unexpected(at_line(role.line) + "'role' is member or hub, not '" + shown(role.text) + "'");

    // Starts with this board's own address so that the clash check also compares it with the hub
    // or the members.
    std::vector<FtnAddress> boards{settings.address};
    if (settings.role == LeagueRole::member) {
        if (!member_lines.empty())
            return core::Unexpected(at_line(member_lines.front().line) +
                                    "a member names its hub alone ('member' lines are a hub's)");
        if (!values.count("hub"))
            return core::Unexpected(std::string(league_settings_name) + ": no 'hub' line (a member names its hub)");
        PEGOLA_TRY(address_of(values["hub"], "hub", settings.hub));
        if (settings.hub == settings.address)
            return core::Unexpected(at_line(values["hub"].line) + "the hub is this board's own address");
        boards.push_back(settings.hub);
    } else {
        if (values.count("hub"))
            return core::Unexpected(at_line(values["hub"].line) + "a hub names its members ('hub' is a member's line)");
        if (member_lines.empty())
            return core::Unexpected(std::string(league_settings_name) + ": no 'member' line (a hub names its members)");
        // The hub is a board of the league too, so one place is kept for it; a report with the hub
        // and all its members then stays within the board count parse_league_file accepts.
        if (member_lines.size() >= league_board_limit)
            return core::Unexpected(at_line(member_lines.back().line) + "more than " +
                                    std::to_string(league_board_limit - 1) + " members");
        for (const Value& line : member_lines) {
            FtnAddress member;
            PEGOLA_TRY(address_of(line, "member", member));
            if (member == settings.address)
                return core::Unexpected(at_line(line.line) + "a member is this board's own address");
            // clash_of would also catch a repeated address, but this message can name the line.
            if (std::find(settings.members.begin(), settings.members.end(), member) != settings.members.end())
                return core::Unexpected(at_line(line.line) + "member " + core::ftn_address_text(member) + " again");
            settings.members.push_back(member);
            boards.push_back(member);
        }
    }
    if (auto clash = clash_of(boards))
        return core::Unexpected(std::string(league_settings_name) + ": " + *clash +
                                " share net and node, which name the league's report files");

    // Paths are taken as written, with no check that they exist; read_league_settings resolves the
    // relative ones.
    settings.outbound = values["outbound"].text;
    settings.inbound = values["inbound"].text;
    settings.colour_bulletin = values["colour-bulletin"].text;
    settings.plain_bulletin = values["plain-bulletin"].text;
    return settings;
}

core::Expected<LeagueSettings, std::string> read_league_settings(const std::filesystem::path& folder)
{
    std::optional<std::filesystem::path> path = find_file_any_case(folder, league_settings_name);
    if (!path)
        return core::Unexpected("no " + std::string(league_settings_name) + " in " + folder.string() +
                                " (pegola-setup league writes one)");
    std::string bytes;
    try {
        // Asking for one byte more than allowed lets the check below tell a file of exactly 64
        // KiB, which is accepted, from a longer one.
        bytes = read_whole_file(*path, 64 * 1024 + 1);
    } catch (const RunTimeFailure& failure) {
        return core::Unexpected("cannot read " + std::string(league_settings_name) + ": " + failure.detail());
    }
    if (bytes.size() > 64 * 1024) return core::Unexpected(std::string(league_settings_name) + " is longer than 64 KiB");
    auto parsed = parse_league_settings(bytes);
    if (parsed) {
        // Points into parsed, so the changes below are in the object returned.
        LeagueSettings* settings = &*parsed;
        // Relative paths count from the settings folder, not from the current directory: "out"
        // beside settings in /bbs becomes /bbs/out. Absolute paths stay.
        auto in_folder = [&](std::filesystem::path& setting) {
            if (setting.is_relative()) setting = folder / setting;
        };
        in_folder(settings->outbound);
        in_folder(settings->inbound);
        // NONE, in upper or lower case, is left alone: joined to the folder it would become a file
        // path and no longer turn the bulletin off.
        for (std::string* bulletin : {&settings->colour_bulletin, &settings->plain_bulletin})
            if (lower(*bulletin) != "none" && std::filesystem::path(*bulletin).is_relative())
                *bulletin = (folder / *bulletin).string();
    }
    return parsed;
}

} // namespace pegola::sysop
