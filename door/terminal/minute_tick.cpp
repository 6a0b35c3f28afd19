#include "door/terminal/minute_tick.h"

#include <string>

#include "door/line/line.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/status_bar.h"

namespace pegola::terminal {

void minute_tick(Door& door)
{
    auto& s = door.state;
    if (s.minutes_left > -32768) --s.minutes_left;

    show_minutes_left(door);

    const int m = s.minutes_left;
    if ((m == 3 || m == 2 || m == 1) && s.last_warning != m) {
        s.last_warning = static_cast<std::int16_t>(m);
        write_at(door, 20, 3, Colour::red, "Warning - " + std::to_string(m) + " minutes remaining!");
        return;
    }
    if (m <= 0) {
        begin_ending(door);
        if (s.on_line()) {
            start_new_screen(door);
            write_in(door, Colour::red, "Time Limit has been Exceeded!");
            end_line(door);
        }
        // A caller who holds output has not seen the message yet; the visit ends on time all the same,
        // without a prompt that the caller could not see and the door would wait on.
        if (s.on_line()) door.line.line_push_output();
        // No tick comes while this one runs, so the prompt keeps its own time: a caller who stays silent there
        // must not hold the node for ever.
        if (!s.on_line() || !door.line.line_output_behind()) press_enter_or_time_out(door);
        end_visit(door, ExitReason::time_limit);
    }
}

} // namespace pegola::terminal
