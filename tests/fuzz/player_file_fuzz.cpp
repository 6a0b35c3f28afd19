// The player and champion files on any bytes. The first byte picks the reader: the player file as
// parsed, the champion file as parsed, or both read from the door's folder as a visit reads them.
// What the door writes back must read again as the same records, and a sorted table must be in order.
#include <cstdint>

#include "door/base/run_time_failure.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/fake_host.h"

using namespace pegola;

namespace {

bool expected_failure(const RunTimeFailure& failure)
{
    return failure.code() == failure::input_past_end || failure.code() == failure::index_out_of_range;
}

bool same_as_stored(const PlayerRecord& read_back, const PlayerRecord& original)
{
    return read_back.name == records::quotable_form(original.name) &&
           read_back.date == records::quotable_form(original.date) &&
           read_back.account == records::quotable_form(original.account);
}

void check_player_table(const PlayerTable& table)
{
    const std::string written = records::player_file_text(table);
    PlayerTable read_back = records::parse_player_file(written);
    fuzz::require(read_back.record_count == table.record_count, "a written player file reads back another length");
    for (int n = 1; n <= table.record_count; ++n)
        fuzz::require(same_as_stored(read_back.entry(n), table.entry(n)), "a written record reads back changed");
    fuzz::require(records::player_file_text(read_back) == written, "writing a file read back changed it");

    records::sort_table(read_back);
    for (int n = 3; n <= read_back.record_count; ++n)
        fuzz::require(records::account_value(read_back.entry(n - 1).account) >=
                          records::account_value(read_back.entry(n).account),
                      "a sorted table out of order");
    for (int n = 1; n <= read_back.record_count; ++n) (void)records::money_text(read_back.entry(n).account);
}

void check_champion(const PlayerRecord& record)
{
    const PlayerRecord read_back = records::parse_champion_file(records::record_line(record));
    fuzz::require(same_as_stored(read_back, record), "a written champion reads back changed");
}

void visit_reads(std::string_view bytes)
{
    static testing::FakeHost host;
    Door& door = host.door;
    door.state = DoorState{};
    door.state.caller_name = "CALLER";
    fuzz::put_file(host.folder / records::player_file_name, bytes);
    fuzz::put_file(host.folder / records::champion_file_name, bytes);
    try {
        records::read_champion_file(door);
    } catch (const RunTimeFailure& failure) {
        fuzz::require(failure.code() == failure::input_past_end, "the champion file failed unexpectedly");
    }
    try {
        records::read_player_file(door);
    } catch (const RunTimeFailure& failure) {
        fuzz::require(expected_failure(failure), "the player file failed unexpectedly");
        return;
    }
    // What the door leaves behind must be a file the next visit can read.
    records::start_new_month(door);
    records::sort_table(door.state.table);
    records::write_player_file(door);
    records::read_player_file(door);
    records::write_champion_file(door);
    records::read_champion_file(door);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view bytes = fuzz::bytes_of(data + 1, size - 1);
    // Only the reading of the fuzzed bytes may fail; the checks on what was read must not.
    switch (data[0] % 3) {
    case 0: {
        PlayerTable table;
        try {
            table = records::parse_player_file(bytes);
        } catch (const RunTimeFailure& failure) {
            fuzz::require(expected_failure(failure), "the player file failed unexpectedly");
            break;
        }
        check_player_table(table);
        break;
    }
    case 1: {
        PlayerRecord record;
        try {
            record = records::parse_champion_file(bytes);
        } catch (const RunTimeFailure& failure) {
            fuzz::require(failure.code() == failure::input_past_end, "the champion file failed unexpectedly");
            break;
        }
        check_champion(record);
        break;
    }
    default: visit_reads(bytes); break;
    }
    return 0;
}
