/*
 * Decides whether the caller may play, then shows the standings before the main menu. The month
 * change runs first, and everything after it works on the state it leaves in door.state. An empty
 * current name marks a caller without a record, who is either turned away because the table is
 * full or appended to it; a caller with a name is held to the once-a-day rule. Both refusals leave
 * through the exit path and do not come back, so the statistics appear just for callers let in.
 */
#include "door/records/admission.h"

#include <string>

#include "door/base/clock.h"
#include "door/records/exit_path.h"
#include "door/records/money_text.h"
#include "door/records/player_file.h"
#include "door/records/player_name.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"

namespace pegola::records {

using namespace terminal;

namespace {

// The statistics lines start in column 23.
std::string indented(std::string_view text) { return std::string(22, ' ') + std::string(text); }

// Exactly one letter, U or u, lifts the daily limit. Any other text, "5" or an empty one included,
// leaves the caller at one visit a day, because the value is not read as a number.
bool any_number_of_visits(std::string_view games_per_day)
{
    return games_per_day.size() == 1 && (games_per_day[0] == 'U' || games_per_day[0] == 'u');
}

[[noreturn]] void refuse_for_lack_of_room(Door& door)
{
    start_new_screen(door);
    end_line(door);
    write_in(door, Colour::cyan, "Sorry, there is no room available in");
    end_line(door);
    write_in(door, Colour::cyan, "this game at the time.");
    end_line(door);
    end_line(door);
    write_in(door, Colour::yellow, "Try again later...");
    end_line(door);
    take_exit_path(door, ExitReason::no_room);
}

[[noreturn]] void refuse_second_visit_today(Door& door)
{
    start_new_screen(door);
    end_line(door);
    write_in(door, Colour::white, "                               SORRY!");
    end_line(door);
    write_in(door, Colour::cyan, "                    You can only play this door");
    end_line(door);
    write_in(door, Colour::cyan, "                    once a day...");
    end_line(door);
    press_enter(door);
    take_exit_path(door, ExitReason::once_a_day);
}

// Needs a table with room: the count goes up here without a check, so the caller of this function
// tests full() first.
void add_new_player(Door& door, const std::string& today)
{
    auto& s = door.state;
    s.current.name = stored_form(s.caller_name);
    start_new_screen(door);
    end_line(door);
    for (const char* line : {"                    Your name was not found in the data",
                             "                    base so I assume you are a new player",
                             "                    or a new month has begun."}) {
        write_in(door, Colour::cyan, line);
        end_line(door);
    }
    end_line(door);
    s.current.account = 0;
    // The count is raised before the entry is written, so the new record lands just past the
    // former last one: with 7 records it becomes entry 8.
    ++s.table.record_count;
    s.table.entry(s.table.record_count) = PlayerRecord{s.current.name, today, account_text(0)};
    s.current.added_this_visit = true;
    end_line(door);
    press_enter(door);
}

void heading(Door& door, std::string_view left, std::string_view title, std::string_view right)
{
    write_in(door, Colour::red, left);
    write_in(door, Colour::blue, title);
    write_in(door, Colour::red, right);
    end_line(door);
    end_line(door);
}

void blank_lines(Door& door, int count)
{
    for (int i = 0; i < count; ++i) end_line(door);
}

void show_statistics(Door& door)
{
    const auto& s = door.state;
    start_new_screen(door);
    end_line(door);

    heading(door, "                      *** ", "YOUR GAME STATISTICS", " ***");
    write_in(door, Colour::white, indented(s.current.name));
    end_line(door);
    write_in(door, Colour::white, "                      Account = ");
    write_in(door, Colour::white, money_text(account_text(s.current.account)));
    end_line(door);
    write_in(door, Colour::white, "                      Last played ");
    // add_new_player leaves previous_date alone, so an empty date here reads as a first visit
    // today.
    write_in(door, Colour::white, s.current.previous_date.empty() ? "Today !!!" : s.current.previous_date);
    end_line(door);
    blank_lines(door, 3);

    heading(door, "                      *** ", "LAST MONTHS CHAMPION", " ***");
    write_in(door, Colour::white, indented(shown_name(s.table.header().name) + " "));
    write_in(door, Colour::red, "WITH ");
    write_in(door, Colour::white, money_text(s.table.header().account));
    end_line(door);
    blank_lines(door, 4);

    heading(door, "                      ***", " ALL TIME HIGH SCORE", " ***");
    write_in(door, Colour::white, indented(s.all_time_name_copy));
    write_in(door, Colour::red, " WITH ");
    write_in(door, Colour::white, money_text(s.all_time_account_copy));
    end_line(door);
    blank_lines(door, 3);

    press_enter(door);
}

} // namespace

void admit_caller(Door& door)
{
    auto& s = door.state;
    start_new_month(door);
    // The clock is read once, so the date compared below and the date stored in a new record are
    // the same text even if midnight passes meanwhile.
    const std::string today = date_text(door.clock.local_now());
    if (s.current.name.empty()) {
        // Only newcomers meet the room check; a full table does not shut out a caller who already
        // has a record.
        if (s.table.full()) refuse_for_lack_of_room(door);
        add_new_player(door, today);
    } else if (!any_number_of_visits(s.games_per_day) && s.current.previous_date == today) {
        refuse_second_visit_today(door);
    }
    show_statistics(door);
}

} // namespace pegola::records
