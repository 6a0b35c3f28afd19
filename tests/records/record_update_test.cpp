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

} // namespace
} // namespace pegola::testing
