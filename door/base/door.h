// One visit: the door state together with the host services it runs on, passed by reference everywhere.
#pragma once

#include <filesystem>
#include <functional>

#include "door/base/clock.h"
#include "door/base/door_state.h"
#include "door/base/held_key_bytes.h"
#include "door/base/random_source.h"
#include "door/base/visit_stage.h"

// The line and the console sit in the layers above; a visit only holds references to them here.
namespace pegola::line {
class Line;
}
namespace pegola::terminal {
class LocalConsole;
class ConsoleServer;
} // namespace pegola::terminal

namespace pegola {

// What the terminal keeps of the events it takes between steps (the minute tick, the sysop's F10 key, the
// BBS's hang-up, output held too long) and of how the visit's sends go meanwhile.
struct EventState {
    bool armed = false;
    bool in_tick = false;
    bool in_sysop_key = false;
    bool hangup_taken = false;
    // Set by the terminal once the visit is ending: from then on sends only queue.
    bool visit_ending = false;
    Clock::Instant next_tick{};
    // The caller's line as last seen: whether output waited in its queue, and since when.
    bool output_waiting = false;
    Clock::Instant output_waiting_since{};
    // Text has been sent since the caller's screen was last cleared.
    bool text_since_clear = false;
    // When the sysop's keys were last looked at, and whether a wait has found them ready since (or could not tell).
    Clock::Instant keys_looked_at{};
    bool keys_ready_since_look = true;
};

struct Door {
    Door(line::Line& line, terminal::LocalConsole& console, Clock& clock, RandomSource& random)
        : line(line), console(console), clock(clock), random(random)
    {
    }

    DoorState state;
    line::Line& line;
    terminal::LocalConsole& console;
    Clock& clock;
    RandomSource& random;
    EventState events;
    // What the caller's line sent that makes no whole key yet (a sequence in pieces), or keys typed ahead.
    HeldKeyBytes line_keys;
    // The last key a network line gave was CR: an LF right after it is the rest of the same ENTER.
    bool line_key_was_cr = false;
    // Where the door's own files live: the working directory the BBS started it in.
    std::filesystem::path work_dir = ".";
    // True once the BBS has told the door to hang up (SIGHUP, SIGTERM).
    std::function<bool()> hangup_requested = [] { return false; };
    // A descriptor that becomes readable when the BBS hangs up, so a wait ends at once; -1 if none.
    int hangup_handle = -1;

    // Where the console is served to the sysop's tool; nullptr when it is not (tests, mostly).
    terminal::ConsoleServer* console_server = nullptr;
    // Where the visit is and since when, for the sysop's list of nodes.
    VisitStage stage = VisitStage::starting;
    LocalTime stage_since{};

    std::filesystem::path file(const std::string& name) const { return work_dir / name; }
};

} // namespace pegola
