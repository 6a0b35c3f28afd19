/*
 * Sorts the score table in the door's state, then writes it to the caller's screen in that order.
 * Each record becomes one row of fixed columns, and the listing waits for the caller after a full
 * page and again at the end.
 */
#include "door/records/scores_screen.h"

#include <string>

#include "door/base/stage_change.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "door/records/player_name.h"
#include "door/records/text_columns.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"

namespace pegola::records {

using namespace terminal;

namespace {

constexpr std::size_t name_width = 25;
constexpr std::size_t money_width = 16;
constexpr int rows_per_page = 21;

} // namespace

void show_scores(Door& door)
{
    StageWhileShown stage(door, VisitStage::scores);
    auto& s = door.state;
    sort_table(s.table);
    start_new_screen(door);
    end_line(door);
    write_in(door, Colour::white, "                             PEGOLA SCORES");
    end_line(door);
    write_in(door, Colour::blue, std::string(23, ' ') + std::string(25, '\xDF'));
    end_line(door);
    write_in(door, Colour::blue, "        Name                          Score          Last Played");
    end_line(door);

    int rows = 0;
    // Entry 1 is not listed: entry 2 gets place 1, and a record_count below 2 leaves only the
    // headings.
    for (int n = 2; n <= s.table.record_count; ++n) {
        const PlayerRecord& record = s.table.entry(n);
        ++rows;
        write_in(door, Colour::white, place_text(n - 1));
        write_in(door, Colour::cyan, in_column(shown_name(record.name), name_width));
        // A record with an empty name still takes a row and a place, but shows no amount.
        std::string money = record.name.empty() ? std::string() : money_text(record.account);
        // Up to place 99 the date follows 4 + 25 + 16 + 8 = 53 characters.
        write_in(door, Colour::white, right_aligned(money, money_width) + std::string(8, ' '));
        write_in(door, Colour::yellow, record.date);
        end_line(door);
        if (rows == rows_per_page) {
            rows = 0;
            end_line(door);
            press_enter(door);
        }
    }
    end_line(door);
    press_enter(door);
}

} // namespace pegola::records
