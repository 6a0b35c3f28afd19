// The player table, the current player and the all-time record, as held in memory during a visit.
#pragma once

#include <array>
#include <string>

namespace pegola {

struct PlayerRecord {
    std::string name;
    std::string date;    // MM-DD-YYYY
    std::string account; // whole dollars as number-to-text gives them: " 1500", "-20"
};

// Entry 1 is the header (last month's champion and the month stamp); entries 2..51 hold up to 50 players.
struct PlayerTable {
    static constexpr int capacity = 51;
    std::array<PlayerRecord, capacity> entries{};
    int record_count = 0; // entries in use, header included

    PlayerRecord& entry(int number) { return entries.at(static_cast<std::size_t>(number - 1)); }
    const PlayerRecord& entry(int number) const { return entries.at(static_cast<std::size_t>(number - 1)); }
    PlayerRecord& header() { return entries[0]; }
    const PlayerRecord& header() const { return entries[0]; }
    bool full() const { return record_count >= capacity; }
};

struct CurrentPlayer {
    std::string name;          // as stored in the table; empty while not found or added
    std::string previous_date; // the previous visit's date as read from the file; empty for a new player
    double account = 0;        // the account balance
    // Admission added the caller to the table in this visit, so the save adds the record to a file that
    // does not hold it yet; a record that was read from the file is only ever updated.
    bool added_this_visit = false;
};

} // namespace pegola
