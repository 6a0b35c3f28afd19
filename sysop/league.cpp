#include "sysop/league.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

#include "core/system_call.h"
#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "sysop/bso_outbound.h"
#include "sysop/command_line.h"
#include "sysop/league_bulletins.h"
#include "sysop/league_report.h"
#include "sysop/league_settings.h"
#include "sysop/league_state.h"
#include "sysop/scores_feed.h"

namespace pegola::sysop {

namespace {

// Said on err with the program's name; the subcommand's status to return.
class Reports {
public:
    Reports(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
    int problem(const std::string& text)
    {
        std::fputs(("pegola-sysop: league: " + text + "\n").c_str(), err_);
        return sysop_status::failed;
    }
    void note(const std::string& text) { std::fputs(("pegola-sysop: league: " + text + "\n").c_str(), err_); }
    void said(const std::string& text) { std::fputs((text + "\n").c_str(), out_); }
    std::FILE* out() const { return out_; }

private:
    std::FILE* out_;
    std::FILE* err_;
};

int refuse(std::FILE* err, const std::string& problem)
{
    std::fputs(("pegola-sysop: " + problem + "\n").c_str(), err);
    return sysop_status::bad_command_line;
}

std::string base36(std::uint64_t value, int digits)
{
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value /= 36)
        text[static_cast<std::size_t>(i)] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
    return text;
}

std::string hex_node(const FtnAddress& address)
{
    char text[9];
    std::snprintf(text, sizeof text, "%04x%04x", address.net, address.node);
    return text;
}

// The sender's net and node as BSO names a node, then the serial's last three base-36 digits: a report
// file's 8.3 name, the same on no two sends short of 46,656 apart.
std::string report_file_name(const FtnAddress& sender, std::uint64_t serial)
{
    return hex_node(sender) + "." + base36(serial % 46656, 3);
}

// A folder name for an address: "to-1-2-3", "to-1-2-3-4" for a point.
std::string folder_name_of(const FtnAddress& address)
{
    std::string name =
        "to-" + std::to_string(address.zone) + "-" + std::to_string(address.net) + "-" + std::to_string(address.node);
    if (address.point != 0) name += "-" + std::to_string(address.point);
    return name;
}

bool report_file_named(std::string_view name)
{
    if (name.size() != 12 || name[8] != '.') return false;
    for (std::size_t i = 0; i < 12; ++i) {
        if (i == 8) continue;
        const char c = static_cast<char>(name[i] | 0x20);
        const bool hex_digit = (name[i] >= '0' && name[i] <= '9') || (c >= 'a' && c <= 'f');
        const bool base36_digit = (name[i] >= '0' && name[i] <= '9') || (c >= 'a' && c <= 'z');
        if (i < 8 ? !hex_digit : !base36_digit) return false;
    }
    return true;
}

// A file that starts as a report does, or is cut short inside the first line: the league's. Anything
// else of that name belongs to another program (the tosser's packets, an archive) and is left alone.
bool league_file(std::string_view bytes)
{
    const std::size_t compared = std::min(bytes.size(), league_report_magic.size());
    return bytes.substr(0, compared) == league_report_magic.substr(0, compared);
}

// The value read, or nullptr with its problem reported and status set.
template <class Value>
Value* value_or_report(core::Expected<Value, std::string>& read, Reports& reports, int& status)
{
    if (!read) {
        status = reports.problem(read.error());
        return nullptr;
    }
    return &*read;
}

std::uint64_t next_serial(const LeagueState& state)
{
    std::uint64_t serial = state.serial + 1;
    auto own = state.boards.find(state.own);
    if (own != state.boards.end()) serial = std::max(serial, own->second.serial + 1);
    // A board whose state file was lost starts again from the clock, past every serial it sent before.
    if (state.serial == 0) serial = std::max<std::uint64_t>(serial, static_cast<std::uint64_t>(std::time(nullptr)));
    return serial;
}

// This board's month as read from its own files under the door's lock.
core::Expected<BoardSection, std::string> own_section(const std::filesystem::path& folder,
                                                      const LeagueSettings& settings)
{
    Scores scores;
    try {
        scores = read_scores(folder);
    } catch (const RunTimeFailure& failure) {
        return core::Unexpected("failure " + std::to_string(failure.code()) + ": " + failure.detail());
    }
    const PlayerTable& table = scores.table;
    std::optional<int> month = month_of_stamp(table.header().date);
    if (!month)
        return core::Unexpected("the player file's month stamp '" + shown(table.header().date) +
                                "' is not a date MM-DD-YYYY, so the month cannot be told");
    BoardSection section{settings.address, settings.board, *month, 0, {}};
    for (int n = 2; n <= table.record_count && section.players.size() < league_rows_limit; ++n) {
        PlayerRecord player = table.entry(n);
        // A name as the league carries it: printable code page 437, no longer than a report's field.
        player.name = player.name.substr(0, league_name_limit);
        for (char& c : player.name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        // Whole dollars in the twelve digits money text shows; a row mended by hand beyond that is left out.
        const double account = std::nearbyint(records::account_value(player.account));
        if (!printable_league_name(player.name) || !month_of_stamp(player.date) || !std::isfinite(account) ||
            std::fabs(account) > 999999999999.0)
            continue;
        player.account = records::account_text(account);
        section.players.push_back(player);
    }
    return section;
}

bool same_month_and_rows(const BoardSection& a, const BoardSection& b)
{
    return a.name == b.name && a.month == b.month && same_players(a.players, b.players);
}

// Writes the report into a file of its own for each board and attaches it to that board's flow file.
// Every problem is noted; true when every board got its file.
bool send_report(const std::filesystem::path& folder, const LeagueSettings& settings, const LeagueReport& report,
                 Reports& reports)
{
    const std::string name = report_file_name(settings.address, report.serial);
    const std::filesystem::path outgoing = std::filesystem::absolute(league_folder(folder) / "outgoing");
    // The report is written and synced once; each board gets a link of its own to it, since the mailer
    // removes each once sent and boards cannot share one.
    const std::filesystem::path written = outgoing / name;
    try {
        std::error_code error;
        std::filesystem::create_directories(outgoing, error);
        if (error) fail_for_errno(error.value(), "cannot make " + outgoing.string());
        write_file_atomically(written, league_report_text(report));
    } catch (const RunTimeFailure& failure) {
        reports.note("failure " + std::to_string(failure.code()) + ": " + failure.detail());
        return false;
    }
    bool all = true;
    std::vector<std::pair<FtnAddress, std::filesystem::path>> linked;
    FolderSyncs syncs;
    for (const FtnAddress& destination : settings.destinations()) {
        const std::filesystem::path file = outgoing / folder_name_of(destination) / name;
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        std::filesystem::remove(file, error);
        if (!error) std::filesystem::create_hard_link(written, file, error);
        if (error) {
            reports.note("cannot link " + file.string() + ": " + error.message());
            all = false;
            continue;
        }
        syncs.add(file.parent_path());
        linked.emplace_back(destination, file);
    }
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    // Every link is on disk before a flow file names it.
    syncs.sync_all();
    for (const auto& [destination, file] : linked) {
        if (auto attached = attach_file(settings.outbound, settings.address.zone, destination, file); !attached) {
            reports.note(attached.error());
            std::filesystem::remove(file, ignored);
            all = false;
        }
    }
    return all;
}

std::string boards_and_players(const LeagueReport& report)
{
    std::size_t players = 0;
    for (const BoardSection& board : report.boards) players += board.players.size();
    return std::to_string(report.boards.size()) + (report.boards.size() == 1 ? " board, " : " boards, ") +
           std::to_string(players) + (players == 1 ? " player" : " players");
}

std::string destinations_text(const LeagueSettings& settings)
{
    std::string text;
    for (const FtnAddress& destination : settings.destinations())
        text += (text.empty() ? "" : ", ") + core::ftn_address_text(destination);
    return text;
}

// Sends the state on with a new serial (a hub's whole league, a member's own board); the state file says
// whether every board got it, so that a send that failed half-way is made again.
bool send_state(const std::filesystem::path& folder, const LeagueSettings& settings, LeagueState& state,
                std::uint64_t serial, Reports& reports)
{
    state.serial = serial;
    LeagueReport report = whole_state_report(state, state.serial);
    if (settings.role == LeagueRole::member) {
        report.boards.clear();
        auto own = state.boards.find(settings.address);
        if (own != state.boards.end()) report.boards.push_back(own->second);
    }
    // The serial is spent before anything leaves, so that no two sends ever share one.
    state.unsent = true;
    write_league_state(folder, state);
    const bool all = send_report(folder, settings, report, reports);
    if (all) {
        state.unsent = false;
        write_league_state(folder, state);
        reports.said("league: sent serial " + std::to_string(report.serial) + " (" + boards_and_players(report) +
                     ") to " + destinations_text(settings));
    }
    return all;
}

int league_send(const std::filesystem::path& folder, bool force, Reports& reports)
{
    int status = sysop_status::done;
    auto settings_read = read_league_settings(folder);
    const LeagueSettings* settings = value_or_report(settings_read, reports, status);
    if (!settings) return status;
    try {
        LeagueLock lock(folder);
        auto state_read = read_league_state(folder, *settings);
        LeagueState* state = value_or_report(state_read, reports, status);
        if (!state) return status;
        auto own_read = own_section(folder, *settings);
        const BoardSection* own = value_or_report(own_read, reports, status);
        if (!own) return status;

        auto held = state->boards.find(settings->address);
        const bool changed = held == state->boards.end() || !same_month_and_rows(held->second, *own);
        if (!changed && !state->unsent && !force) {
            reports.said("league: nothing new to send since serial " + std::to_string(state->serial) +
                         " (--force sends it again)");
            return sysop_status::done;
        }
        const std::uint64_t serial = next_serial(*state);
        if (changed || force) {
            BoardSection fresh = *own;
            fresh.serial = serial;
            state->boards[settings->address] = fresh;
        }
        return send_state(folder, *settings, *state, serial, reports) ? sysop_status::done : sysop_status::failed;
    } catch (const RunTimeFailure& failure) {
        return reports.problem("failure " + std::to_string(failure.code()) + ": " + failure.detail());
    }
}

std::string time_now_text()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
    return text;
}

// Moves a refused report into bad/ under a name of its own, and says why in bad/refused.txt.
std::string put_aside(const std::filesystem::path& folder, const std::filesystem::path& file, const std::string& why)
{
    const std::filesystem::path bad = league_folder(folder) / "bad";
    std::error_code error;
    std::filesystem::create_directories(bad, error);
    std::filesystem::path target = bad / file.filename();
    for (int n = 1; std::filesystem::exists(target, error); ++n)
        target = bad / (file.filename().string() + "." + std::to_string(n));
    std::filesystem::rename(file, target, error);
    if (error == std::errc::cross_device_link) {
        error.clear();
        std::filesystem::copy_file(file, target, error);
        if (!error) std::filesystem::remove(file, error);
    }
    if (error) return "cannot move it into " + bad.string() + ": " + error.message();
    const std::string line = time_now_text() + " " + target.filename().string() + ": " + why + "\r\n";
    core::Descriptor log =
        core::open_file((bad / "refused.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log.is_open()) (void)core::write_all(log.get(), line);
    return "moved to " + target.string();
}

struct Arrival {
    std::filesystem::path path;
    std::optional<std::string> refused; // why, for one put aside
};

int league_receive(const std::filesystem::path& folder, Reports& reports)
{
    int status = sysop_status::done;
    auto settings_read = read_league_settings(folder);
    const LeagueSettings* settings = value_or_report(settings_read, reports, status);
    if (!settings) return status;
    try {
        LeagueLock lock(folder);
        auto state_read = read_league_state(folder, *settings);
        LeagueState* state = value_or_report(state_read, reports, status);
        if (!state) return status;

        std::vector<std::filesystem::path> named;
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(settings->inbound, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            if (report_file_named(it->path().filename().string()) && it->is_regular_file(error))
                named.push_back(it->path());
        if (error)
            return reports.problem("cannot read the secure inbound " + settings->inbound.string() + ": " +
                                   error.message());
        std::sort(named.begin(), named.end());

        std::vector<Arrival> arrivals;
        int taken_sections = 0;
        for (const std::filesystem::path& path : named) {
            std::string bytes;
            try {
                bytes = read_whole_file(path, league_report_limit + 1);
            } catch (const RunTimeFailure& failure) {
                reports.note("left " + path.string() + " where it is: " + failure.detail());
                continue;
            }
            if (!league_file(bytes)) continue;
            auto parsed = parse_league_report(bytes);
            if (!parsed) {
                arrivals.push_back({path, parsed.error()});
                continue;
            }
            const LeagueReport& report = *parsed;
            if (auto refusal = refusal_for(*settings, report)) {
                arrivals.push_back({path, *refusal});
                continue;
            }
            taken_sections += merge_report(*state, *settings, report).taken;
            arrivals.push_back({path, std::nullopt});
        }

        // The merge is on disk before any report leaves the inbound: a crash in between takes them again,
        // which changes nothing.
        if (taken_sections > 0) {
            if (settings->role == LeagueRole::hub) state->unsent = true;
            write_league_state(folder, *state);
        }
        write_league_bulletins(*settings, league_table(*state));

        int taken = 0;
        int refused = 0;
        for (const Arrival& arrival : arrivals) {
            if (arrival.refused) {
                ++refused;
                reports.note("refused " + arrival.path.filename().string() + " (" + *arrival.refused + "); " +
                             put_aside(folder, arrival.path, *arrival.refused));
                continue;
            }
            ++taken;
            std::filesystem::remove(arrival.path, error);
            if (error) reports.note("cannot remove " + arrival.path.string() + ": " + error.message());
        }
        reports.said("league: took " + std::to_string(taken) + (taken == 1 ? " report" : " reports") + " (" +
                     std::to_string(taken_sections) + (taken_sections == 1 ? " board" : " boards") +
                     " changed), refused " + std::to_string(refused));
        // A hub passes every change on to all its members at once.
        if (settings->role == LeagueRole::hub && state->unsent &&
            !send_state(folder, *settings, *state, next_serial(*state), reports))
            return sysop_status::failed;
        return sysop_status::done;
    } catch (const RunTimeFailure& failure) {
        return reports.problem("failure " + std::to_string(failure.code()) + ": " + failure.detail());
    }
}

int league_show(const std::filesystem::path& folder, const std::string& format, Reports& reports, std::FILE* err)
{
    std::string (*render)(const LeagueTable&) = nullptr;
    if (format == "json") render = league_json;
    if (format == "html") render = league_html;
    if (format == "text") render = league_plain_bulletin;
    if (!render) return refuse(err, "no league show format '" + shown(format) + "': json, html or text");
    int status = sysop_status::done;
    auto settings_read = read_league_settings(folder);
    const LeagueSettings* settings = value_or_report(settings_read, reports, status);
    if (!settings) return status;
    // The state file is only ever replaced whole, so it is read without the lock: a user who may only
    // read the folder (a web server's) can show it.
    auto state_read = read_league_state(folder, *settings);
    const LeagueState* state = value_or_report(state_read, reports, status);
    if (!state) return status;
    const std::string text = render(league_table(*state));
    if (std::fwrite(text.data(), 1, text.size(), reports.out()) != text.size() || std::fflush(reports.out()) != 0)
        return reports.problem("cannot write the league table: " + std::string(std::strerror(errno)));
    return sysop_status::done;
}

} // namespace

int run_league_command(const Invocation& invocation, std::FILE* out, std::FILE* err)
{
    Reports reports(out, err);
    const std::vector<std::string>& words = invocation.arguments;
    const std::string usage = "league takes send [--force], receive, or show json|html|text";
    if (words.empty()) return refuse(err, usage);
    if (words[0] == "send") {
        if (words.size() == 1) return league_send(invocation.folder, false, reports);
        if (words.size() == 2 && words[1] == "--force") return league_send(invocation.folder, true, reports);
    } else if (words[0] == "receive") {
        if (words.size() == 1) return league_receive(invocation.folder, reports);
    } else if (words[0] == "show") {
        if (words.size() == 2) return league_show(invocation.folder, words[1], reports, err);
    }
    return refuse(err, usage);
}

int run_league(const Invocation& invocation) { return run_league_command(invocation, stdout, stderr); }

} // namespace pegola::sysop
