/*
 * Feeds the record readers very large files and files of unusual bytes, and checks that they
 * either keep the content whole or stop with a numbered failure. The tests put bytes into the
 * player or champion file, run a reader on the fixture's door, then compare the shared state and,
 * for player files, the bytes on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/records/player_file.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

constexpr std::size_t megabyte = 1 << 20;

class ExtremeRecords : public RecordsTest {
protected:
    // Returns -1 when the step ends normally, so a step that should have failed shows up as a
    // mismatch with the expected code. Exceptions of other types pass through and fail the test.
    std::int16_t failure_code_of(auto&& step)
    {
        try {
            step();
        } catch (const RunTimeFailure& failure) {
            return failure.code();
        }
        return -1;
    }
};

TEST_F(ExtremeRecords, APlayerFileOfTenThousandRecordsIsRefusedAndLeftAsItIs)
{
    std::string bytes = quoted("", "12-01-2026", "");
    for (int i = 1; i <= 10'000; ++i)
        bytes += quoted("PLAYER " + std::to_string(i), "12-01-2026", " " + std::to_string(i));
    put_players(bytes);
    // The header and 10,000 players need 10,001 entries, far beyond the 51 the table takes.
    EXPECT_EQ(failure_code_of([&] { records::read_player_file(host.door); }), failure::index_out_of_range);
    EXPECT_FALSE(state.player_file_read);
    EXPECT_EQ(players(), bytes);

    // The champion file holds one record; whatever follows it is not read.
    put_champion(bytes.substr(bytes.find("\r\n") + 2));
    records::read_champion_file(host.door);
    EXPECT_EQ(state.all_time.name, "PLAYER 1");
    EXPECT_EQ(state.all_time.account, " 1");
}

TEST_F(ExtremeRecords, AFieldOfAMegabyteReadsAndIsWrittenBackWhole)
{
    std::string name;
    // The letters repeat from A to Z instead of being all the same, so a piece out of place can
    // show up in the comparison.
    for (std::size_t i = 0; name.size() < megabyte; ++i) name += static_cast<char>('A' + i % 26);
    const std::string bytes =
        quoted("", "12-01-2026", "") + quoted(name, "12-01-2026", " 10") + quoted("BOB", "12-02-2026", " 5");
    put_players(bytes);
    records::read_player_file(host.door);
    ASSERT_EQ(state.table.record_count, 3);
    EXPECT_EQ(state.table.entry(2).name, name);
    EXPECT_EQ(state.table.entry(3).name, "BOB");
    records::write_player_file(host.door);
    EXPECT_EQ(players(), bytes);

    // Unquoted, as an editor might leave it, and without any line end.
    put_champion(name + ",11-11-2026, 5000");
    records::read_champion_file(host.door);
    EXPECT_EQ(state.all_time.name, name);
    // An unquoted field loses its leading blank, so ", 5000" gives "5000"; the quoted " 1" above
    // kept its blank.
    EXPECT_EQ(state.all_time.account, "5000");
}

TEST_F(ExtremeRecords, BytesZeroAndFFInEveryFieldAreKept)
{
    for (char byte : {'\x00', '\xff'}) {
        // The step through unsigned char makes the trace print 255 for \xff where char is signed,
        // not -1.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        const std::string field(40, byte);
        // Three records: the header, one quoted and one unquoted. The unquoted one is written back
        // with quotes, which is why the expected file holds the same quoted line twice.
        put_players(quoted("", "12-01-2026", "") + quoted(field, field, field) + field + "," + field + "," + field +
                    "\r\n");
        records::read_player_file(host.door);
        ASSERT_EQ(state.table.record_count, 3);
        EXPECT_EQ(state.table.entry(2).name, field);
        EXPECT_EQ(state.table.entry(3).account, field);
        EXPECT_EQ(records::account_value(field), 0);
        records::write_player_file(host.door);
        // Another player's record goes back as it was read, control bytes and all.
        EXPECT_EQ(players(), quoted("", "12-01-2026", "") + quoted(field, field, field) + quoted(field, field, field));

        // A file of nothing but the byte has no separator: one field, then the end.
        put_players(std::string(4096, byte));
        EXPECT_EQ(failure_code_of([&] { records::read_player_file(host.door); }), failure::input_past_end);
        put_champion(std::string(4096, byte));
        EXPECT_EQ(failure_code_of([&] { records::read_champion_file(host.door); }), failure::input_past_end);
    }
}

} // namespace
} // namespace pegola::testing
