// League reports and the league's state file on any bytes, as a board's secure inbound may hold them.
// The first byte picks which. What parses must write back as the very same bytes, merge into a state
// once and only once, and draw bulletins of the documented widths.
#include <cstdint>

#include "sysop/league_bulletins.h"
#include "sysop/league_report.h"
#include "sysop/league_state.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;
using namespace pegola::sysop;

namespace {

std::size_t line_count(const std::string& text)
{
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    return lines;
}

void check_bulletins(const LeagueState& state)
{
    const LeagueTable table = league_table(state);
    fuzz::require(line_count(league_colour_bulletin(table)) == 24, "the colour bulletin is not 24 lines");
    const std::string plain = league_plain_bulletin(table);
    for (std::size_t begin = 0, end; (end = plain.find("\r\n", begin)) != std::string::npos; begin = end + 2)
        fuzz::require(end - begin <= 60, "a plain bulletin line is wider than 60 columns");
    (void)league_json(table);
    (void)league_html(table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const LeagueFileKind kind = data[0] % 2 ? LeagueFileKind::state : LeagueFileKind::report;
    const std::string_view bytes = fuzz::bytes_of(data + 1, size - 1);
    auto parsed = parse_league_file(bytes, kind);
    if (!parsed) {
        fuzz::require(!parsed.error().empty(), "a refusal without a reason");
        return 0;
    }
    const LeagueFile& file = *parsed;
    fuzz::require(league_file_text(file, kind) == bytes, "a file that parses writes back other bytes");

    // As a hub whose members include the sender, and as a member of the sender as hub.
    LeagueSettings hub;
    hub.league = file.report.league;
    hub.address = FtnAddress{65535, 65535, 65535, 65535};
    hub.role = LeagueRole::hub;
    hub.members = {file.report.from};
    LeagueSettings member = hub;
    member.role = LeagueRole::member;
    member.hub = file.report.from;
    for (const LeagueSettings* settings : {&hub, &member}) {
        LeagueState state{settings->league, settings->address, 0, false, {}};
        const MergeOutcome first = merge_report(state, *settings, file.report);
        fuzz::require(first.taken + first.passed_over <= static_cast<int>(file.report.boards.size()),
                      "more sections merged than the report holds");
        const std::string once = league_report_text(whole_state_report(state, 1));
        fuzz::require(merge_report(state, *settings, file.report).taken == 0, "a second delivery changed the state");
        fuzz::require(league_report_text(whole_state_report(state, 1)) == once, "a second delivery changed the state");
        // The state as its file has it reads back as itself.
        const std::string state_bytes =
            league_file_text(LeagueFile{whole_state_report(state, 7), true}, LeagueFileKind::state);
        auto again = parse_league_file(state_bytes, LeagueFileKind::state);
        fuzz::require(again.has_value(), "a state written does not read back");
        check_bulletins(state);
    }
    return 0;
}
