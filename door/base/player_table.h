// The player table, the current player and the all-time record, as held in memory during a visit.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pegola {

struct PlayerRecord {
    std::string name;
    std::string date;    // MM-DD-YYYY
    std::string account; // whole dollars as number-to-text gives them: " 1500", "-20"
};

// Entry 1 is the header (last month's champion and the month stamp); entries 2..51 hold up to 50 players.
// The entries are made as they are first reached: the table lives in the door state for the whole visit, and
// a board's month seldom fills it, so a door that waits holds only the players there are.
struct PlayerTable {
    static constexpr int capacity = 51;
    std::vector<PlayerRecord> entries = std::vector<PlayerRecord>(1); // the header always
    int record_count = 0;                                             // entries in use, header included

    PlayerRecord& entry(int number)
    {
        const std::size_t index = index_of(number);
        if (index >= entries.size()) entries.resize(index + 1);
        return entries[index];
    }
    // An entry not reached yet reads as an empty record, as every entry of a new table does.
    const PlayerRecord& entry(int number) const
    {
        static const PlayerRecord not_reached;
        const std::size_t index = index_of(number);
        return index < entries.size() ? entries[index] : not_reached;
    }
    PlayerRecord& header() { return entries[0]; }
    const PlayerRecord& header() const { return entries[0]; }
    bool full() const { return record_count >= capacity; }

private:
    static std::size_t index_of(int number)
    {
        if (number < 1 || number > capacity) throw std::out_of_range("player table entry " + std::to_string(number));
        return static_cast<std::size_t>(number - 1);
    }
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
