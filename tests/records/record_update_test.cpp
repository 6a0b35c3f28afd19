#include <gtest/gtest.h>

#include "door/records/player_file.h"
#include "door/records/record_update.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

PlayerTable file_with(int players)
{
    std::string bytes = quoted("", "12-01-2026", "");
    for (int i = 1; i <= players; ++i) bytes += quoted("P" + std::to_string(i), "12-01-2026", " 5");
    return records::parse_player_file(bytes);
}

// The table as read again at the exit, and this visit's own change applied to it.
TEST(ApplyVisit, UpdatesTheCallersRecordOrAddsItOnlyWhenAdmissionAddedItAndThereIsRoom)
{
    const struct {
        const char* what;
        int players_in_file;
        CurrentPlayer current;
        int record_count;  // afterwards
        int changed_entry; // 0: none
    } cases[] = {
        {"a member", 3, {"P2", "12-01-2026", 70, false}, 4, 3},
        {"a newcomer", 3, {"NEW", "", 70, true}, 5, 5},
        {"a newcomer when other nodes filled the table", 50, {"NEW", "", 70, true}, 51, 0},
        {"a member whose record went with a new month", 3, {"GONE", "11-30-2026", 70, false}, 4, 0},
        {"a caller never found nor added", 3, {"", "", 70, false}, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerTable table = file_with(c.players_in_file);
        const PlayerTable before = table;
        records::apply_visit(table, c.current, c.current.name, today);
        EXPECT_EQ(table.record_count, c.record_count);
        for (int n = 1; n <= table.record_count; ++n) {
            const std::string line = records::record_line(table.entry(n));
            if (n == c.changed_entry) {
                EXPECT_EQ(line, quoted(c.current.name, today, " 70"));
            } else {
                EXPECT_EQ(line, records::record_line(before.entry(n))) << "entry " << n;
            }
        }
    }
}

class SaveVisit : public RecordsTest {};

// A record edited by hand may hold what the door would never write, a line end inside the quotes among
// them; another caller's save must leave it as it was. Only the caller's own name is cleaned.
TEST_F(SaveVisit, OtherRecordsAreWrittenBackAsReadAndOnlyTheCallersNameIsCleaned)
{
    state.caller_name = "New\x01\"Guy";
    put_champion(quoted("KING", "11-11-2026", " 90000"));
    put_players(quoted("", "12-01-2026", "") + quoted("Bo\r\nb", "12-0\t2-2026", " 50\x01") +
                quoted("\x1b[31mRED", "12-03-2026", " 40"));
    records::read_champion_file(host.door);
    records::read_player_file(host.door);
    state.current = CurrentPlayer{records::stored_form(state.caller_name), "", 30, true};
    records::save_visit(host.door);
    EXPECT_EQ(players(), quoted("", "12-01-2026", "") + quoted("Bo\r\nb", "12-0\t2-2026", " 50\x01") +
                             quoted("\x1b[31mRED", "12-03-2026", " 40") + quoted("New 'Guy", today, " 30"));
}

} // namespace
} // namespace pegola::testing
