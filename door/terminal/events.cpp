#include "door/terminal/events.h"

#include <algorithm>

#include "door/base/visit_end.h"

#include "door/line/line.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"
#include "door/terminal/minute_tick.h"
#include "door/terminal/sysop_key.h"

namespace pegola::terminal {

using namespace std::chrono_literals;

namespace {

constexpr auto tick_period = 60s;

// The sysop's keys are looked at after a wait their handle ended (a key wakes the wait) and, while the door
// works without waiting, once in this long: often enough for F10 to cut a long screen short, without a system
// call per print or per key of the caller's.
constexpr auto key_look_period = 10ms;

// Ticks are held while one is handled; the flag is cleared however the tick ends.
class TickInProgress {
public:
    explicit TickInProgress(EventState& events) : events_(events) { events_.in_tick = true; }
    ~TickInProgress() { events_.in_tick = false; }
    TickInProgress(const TickInProgress&) = delete;
    TickInProgress& operator=(const TickInProgress&) = delete;

private:
    EventState& events_;
};

bool ticks_may_run(const EventState& events) { return events.armed && !events.in_tick; }

// A caller who holds output is watched as one who types nothing is: output waiting in the line's queue,
// without the queue once seen empty, for held_output_limit is the carrier ending. The time runs across the
// waits of a send and of a tick's own prompt.
void watch_held_output(Door& door)
{
    look_at_output_queue(door);
    auto& events = door.events;
    if (events.output_waiting && door.clock.monotonic_now() - events.output_waiting_since >= held_output_limit) {
        events.output_waiting = false;
        end_for_lost_carrier(door);
    }
}

} // namespace

void look_at_output_queue(Door& door)
{
    auto& events = door.events;
    const bool waiting = door.state.on_line() && door.line.line_output_behind();
    if (waiting && !events.output_waiting) events.output_waiting_since = door.clock.monotonic_now();
    events.output_waiting = waiting;
}

void arm_events(Door& door)
{
    door.events.armed = true;
    door.events.next_tick = door.clock.monotonic_now() + tick_period;
}

void poll_events(Door& door, Tick tick)
{
    auto& events = door.events;
    const auto now = door.clock.monotonic_now();
    if (events.keys_ready_since_look || now - events.keys_looked_at >= key_look_period) {
        door.console.collect_keys();
        events.keys_looked_at = now;
        events.keys_ready_since_look = false;
    }
    if (!events.hangup_taken && door.hangup_requested()) {
        events.hangup_taken = true;
        end_for_lost_carrier(door);
    }
    watch_held_output(door);
    if (!events.armed) return;
    bool sysop_key_taken = false;
    if (!events.in_sysop_key && door.console.take_sysop_key()) {
        events.in_sysop_key = true;
        sysop_key(door);
        sysop_key_taken = true;
    }
    // The clock is read again only after a sysop's key, whose handling may have lasted: otherwise the look began
    // a moment ago.
    if (tick == Tick::taken && ticks_may_run(events) &&
        (sysop_key_taken ? door.clock.monotonic_now() : now) >= events.next_tick) {
        TickInProgress guard(events);
        events.next_tick += tick_period;
        minute_tick(door);
        // Ticks that fell due while this one ran are held back to a single one, delivered next.
        const auto after = door.clock.monotonic_now();
        if (after >= events.next_tick) events.next_tick = after;
    }
}

bool tick_due(const Door& door)
{
    return ticks_may_run(door.events) && door.clock.monotonic_now() >= door.events.next_tick;
}

bool sends_wait(const Door& door) { return !door.events.in_tick && !door.events.visit_ending; }

void begin_ending(Door& door) { door.events.visit_ending = true; }

void end_visit(Door& door, ExitReason reason)
{
    begin_ending(door);
    door.state.exit_reason = reason;
    throw VisitEnded{};
}

void pass_on_output(Door& door)
{
    if (door.state.on_line()) door.line.line_push_output();
    door.console.refresh();
}

void wait_a_moment(Door& door, std::chrono::milliseconds timeout, WatchLine watch_line)
{
    // What the door sent since its last wait leaves now, in one piece, before the caller is waited on.
    pass_on_output(door);
    const auto now = door.clock.monotonic_now();
    if (ticks_may_run(door.events)) {
        auto until_tick = std::chrono::ceil<std::chrono::milliseconds>(door.events.next_tick - now);
        timeout = std::clamp(until_tick, 0ms, timeout);
    }
    // A sequence that came in part ends the wait when its rest is due, so that ESC alone is taken then; a
    // door with nothing begun wakes for nothing.
    auto until_rest_due = [&](std::optional<Clock::Instant> due) {
        if (due) timeout = std::min(timeout, std::max(1ms, std::chrono::ceil<std::chrono::milliseconds>(*due - now)));
    };
    until_rest_due(door.console.keys_rest_due());
    if (watch_line == WatchLine::yes && door.state.on_line()) until_rest_due(door.line_keys.rest_due());
    int line_handle = watch_line == WatchLine::yes ? door.line.wait_handle() : -1;
    // Once taken, the hang-up's descriptor stays readable; watching it then would make every wait a spin.
    int hangup_handle = door.events.hangup_taken ? -1 : door.hangup_handle;
    const int key_handle = door.console.key_handle();
    // The places of the handles in the list the wait is given, which its answer's bits follow.
    enum Place : unsigned { line_place, keys_place, hangup_place };
    const ReadyHandles ready =
        door.clock.wait({line_handle, key_handle, hangup_handle}, {door.line.output_wait_handle()}, timeout);
    // The sysop's keys are looked at after a wait that found their handle ready, that timed out, or that could
    // not tell, and after every wait when they have no handle. A wait that something else ended watched the
    // handle all along and saw nothing: it counts as a look, and the next is due after key_look_period of work.
    const bool keys_ready = (ready & ready_bit(keys_place)) != 0;
    if (key_handle < 0 || ready == 0 || keys_ready) {
        door.events.keys_ready_since_look = true;
    } else {
        door.events.keys_looked_at = door.clock.monotonic_now();
    }
    if (door.state.on_line()) {
        door.line.line_push_output();
        if (line_handle >= 0 && ready != all_may_be_ready) door.line.line_watched_by_wait();
    }
    look_at_output_queue(door);
}

} // namespace pegola::terminal
