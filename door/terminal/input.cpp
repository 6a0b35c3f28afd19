#include "door/terminal/input.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "door/base/capitals.h"
#include "door/base/control_sequence.h"
#include "door/base/number_text.h"
#include "door/line/line.h"
#include "door/terminal/events.h"
#include "door/terminal/key_decoder.h"
#include "door/terminal/key_framer.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"

namespace pegola::terminal {

using namespace std::chrono_literals;

namespace {

// A caller who floods the line must not keep one keystroke growing for ever; what is left over is
// purged by the next read_input.
constexpr std::size_t longest_keystroke = 255;

// What three minute ticks without a key measure at a prompt: the longest a caller may keep the node silent.
constexpr std::chrono::minutes inactivity_limit{3};

bool printable(unsigned char c) { return c >= 32 && c <= 126; }

// How long a prompt waits for a key before it looks around again. A key, F10, the BBS's hang-up and, on most
// lines, the carrier's loss wake the wait by themselves, and the wait ends at the next minute tick anyway; an
// idle door then sleeps a minute at a time. Only a modem line's DCD has to be looked at.
std::chrono::milliseconds idle_wait(const Door& door)
{
    return door.state.on_line() && !door.line.carrier_wakes_waits() ? 500ms : 60s;
}

[[noreturn]] void end_for_inactivity(Door& door)
{
    // A caller who holds output would otherwise keep the door waiting here until the held-output limit.
    begin_ending(door);
    door.state.out_row = 0;
    start_new_screen(door);
    end_line(door);
    end_line(door);
    write_in(door, Colour::yellow, "No input in 3 minutes!");
    end_line(door);
    end_line(door);
    write_in(door, Colour::white, "Exiting the game...");
    end_line(door);
    end_visit(door, ExitReason::inactivity);
}

// The caller's keys are framed as the line paces them: the rest of a sequence is waited for at least as long
// as its bytes take at the line's speed.
KeyFramer line_framer(Door& door)
{
    return KeyFramer(door.line_keys, KeyText::code_page_437, sequence_rest_wait_at(door.line.line_speed()));
}

// What the line has, byte by byte with the carrier looked at after each, until the framer would hold a
// keystroke's worth.
std::string read_waiting_bytes(Door& door)
{
    std::string arrived;
    while (door.line_keys.bytes.size() + arrived.size() < longest_keystroke && door.line.line_has_input()) {
        arrived.push_back(static_cast<char>(door.line.line_read_byte()));
        check_carrier(door);
    }
    return arrived;
}

// A raw byte stream's Enter may be LF alone (netcat, some gateways): a lone LF is ENTER, and the LF of CR LF
// is the tail of the ENTER before it.
std::optional<FramedKey> next_key_of_stream(Door& door, KeyFramer& framer, Clock::Instant now)
{
    for (;;) {
        std::optional<FramedKey> key = framer.next_key(now);
        if (!key) return key;
        const bool after_cr = door.line_key_was_cr;
        door.line_key_was_cr = key->bytes == "\r";
        if (key->bytes != "\n") return key;
        if (!after_cr) return FramedKey{"\r", "\r"};
    }
}

// The next keystroke: a local key, or what the caller sent, one key at a time on a line that frames its keys
// so, else everything that arrived together; none while nothing came or a sequence waits for its rest.
std::optional<FramedKey> next_keystroke(Door& door)
{
    if (door.console.has_key()) {
        std::string key = door.console.take_key();
        return FramedKey{key, key};
    }
    check_carrier(door);
    KeyFramer framer = line_framer(door);
    const std::string arrived = read_waiting_bytes(door);
    // One reading of the clock for the bytes' arrival and the framing of what is held: both are this moment's.
    const Clock::Instant now = door.clock.monotonic_now();
    framer.take(arrived, now);
    if (door.line.key_framing() == line::KeyFraming::per_key) return next_key_of_stream(door, framer, now);
    return framer.whole_piece(now);
}

// The keypad digit a cursor key stands for, as the game takes them: the same keys on a PC's keypad.
std::optional<char> keypad_digit(const std::string& key)
{
    if (key == door_key(ScanCode::up)) return '8';
    if (key == door_key(ScanCode::down)) return '2';
    if (key == door_key(ScanCode::right)) return '6';
    if (key == door_key(ScanCode::left)) return '4';
    return std::nullopt;
}

// The five-character clock: seconds since midnight in decimal, cut to five characters.
double five_character_clock(const LocalTime& now)
{
    char text[32];
    if (now.hundredths == 0) {
        std::snprintf(text, sizeof text, "%d", now.hour * 3600 + now.minute * 60 + now.second);
    } else {
        std::snprintf(text, sizeof text, "%.2f", seconds_since_midnight(now));
        std::string trimmed = text;
        while (trimmed.back() == '0') trimmed.pop_back();
        std::snprintf(text, sizeof text, "%s", trimmed.c_str());
    }
    return number_text_value(std::string(text).substr(0, 5));
}

// ENTER: an empty answer and a new line.
void answer_enter(Door& door)
{
    door.state.out_text.clear();
    print_line(door);
}

// read_input, and without a key by enter_at (when given) the answer is ENTER.
void read_answer(Door& door, TypeAhead type_ahead, CursorKeys cursor_keys, std::optional<Clock::Instant> enter_at)
{
    auto& s = door.state;
    s.input_text.clear();
    // Ticks that fell due before the prompt went out (held while its screen was drawn, or late) are taken
    // first: the three minutes count from the prompt, not from a tick that was already due.
    while (tick_due(door)) poll_events(door, Tick::taken);
    int minutes_at_entry = s.minutes_left;
    if (type_ahead == TypeAhead::discarded || door.line.key_framing() == line::KeyFraming::burst) {
        door.line.line_purge_input();
        door.line_keys.clear();
    }
    for (;;) {
        if (minutes_at_entry - s.minutes_left >= 3) end_for_inactivity(door);
        poll_events(door, Tick::taken);
        // While the caller holds output or reads slowly, the prompt has not reached the caller: the three
        // minutes have not begun, and a tick that comes meanwhile does not count. What the door itself has
        // only gathered for its next wait (the prompt, a tick's warning) is not the caller's delay.
        if (s.on_line() && door.line.line_output_behind()) minutes_at_entry = s.minutes_left;
        const std::optional<FramedKey> framed = next_keystroke(door);
        if (!framed) {
            // Looked at again before the wait, which may last until the next tick: looking for input may just
            // have found the end of the stream, and the tick just taken may be the third.
            check_carrier(door);
            if (minutes_at_entry - s.minutes_left >= 3) end_for_inactivity(door);
            auto wait = idle_wait(door);
            if (enter_at) {
                const auto now = door.clock.monotonic_now();
                if (now >= *enter_at) return answer_enter(door);
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*enter_at - now));
            }
            wait_a_moment(door, wait, WatchLine::yes);
            continue;
        }
        // A sequence the door has no key for is no answer, and none of its letters is one either.
        if (framed->key.empty()) continue;
        std::string keystroke = framed->bytes;
        if (keystroke == "\r") return answer_enter(door);
        if (cursor_keys == CursorKeys::as_digits)
            if (const std::optional<char> digit = keypad_digit(framed->key)) keystroke = std::string(1, *digit);
        keystroke = in_capitals(keystroke);
        if (!(keystroke > std::string_view("\x1f") && keystroke < std::string_view("\x7f"))) continue;

        // A piece judged as one keystroke may still hold control bytes (a letter and a CR typed together);
        // only its printable bytes are shown, so nothing from the line can steer a screen.
        std::string shown;
        if (!s.echo_off)
            for (unsigned char c : keystroke)
                if (printable(c)) shown += static_cast<char>(c);
        door.console.write(shown);
        door.console.new_line();
        if (!shown.empty()) door.events.text_since_clear = true;
        // The echo and the line break go as one piece, ahead of anything a tick taken while it waits writes.
        send_to_caller(door, shown + crlf);
        s.input_text = keystroke;
        return;
    }
}

} // namespace

void read_input(Door& door, TypeAhead type_ahead, CursorKeys cursor_keys)
{
    read_answer(door, type_ahead, cursor_keys, std::nullopt);
}

void check_carrier(Door& door)
{
    if (!door.state.on_line()) return;
    if (!door.line.line_carrier_lost()) return;
    end_for_lost_carrier(door);
}

void end_for_lost_carrier(Door& door)
{
    if (door.state.on_line()) door.line.line_close();
    door.console.set_text_area(1, screen_rows);
    door.console.clear_text_area();
    door.console.new_line();
    door.console.set_colour(12, 0);
    door.console.write("Carrier Dropped !!!");
    // Drawn now: the exit path that follows starts a new screen without waiting anywhere.
    door.console.refresh();
    door.state.carrier = Carrier::lost;
    end_visit(door, ExitReason::carrier_lost);
}

void press_enter(Door& door)
{
    write_in(door, Colour::yellow, std::string(25, ' ') + "Press [");
    write_in(door, Colour::red, "ENTER");
    write_in(door, Colour::yellow, "] to continue...");
    read_input(door);
}

void press_enter_or_time_out(Door& door)
{
    write_in(door, Colour::yellow, std::string(25, ' ') + "Press [");
    write_in(door, Colour::red, "ENTER");
    write_in(door, Colour::yellow, "] to continue...");
    read_answer(door, TypeAhead::discarded, CursorKeys::ignored, door.clock.monotonic_now() + inactivity_limit);
}

void press_enter_bottom(Door& door)
{
    write_at(door, 23, 28, Colour::red, "PRESS [     ] TO CONTINUE");
    write_at(door, 23, 35, Colour::yellow, "ENTER");
    read_input(door);
    write_at(door, 21, 28, Colour::red, std::string(26, ' '));
}

void timed_pause(Door& door)
{
    const double start = five_character_clock(door.clock.local_now());
    for (int passes = 1;; ++passes) {
        poll_events(door, Tick::taken);
        const LocalTime time = door.clock.local_now();
        const double now = five_character_clock(time);
        if (now >= start + 4 || passes >= 3000) return;
        // Passes are paced so that 3000 of them outlast an ordinary pause. While the clock can still end
        // the pause, a nap lasts until the true time of day reaches the end value (the cut clock lags it
        // by up to a second), a second at most: an idle door wakes a handful of times per pause, each
        // wake-up costing more than the work it does. A key, a tick or a signal ends a nap early.
        auto nap = now < start ? 2ms
                               : std::chrono::ceil<std::chrono::milliseconds>(
                                     std::chrono::duration<double>(start + 4 - seconds_since_midnight(time)));
        wait_a_moment(door, std::clamp(nap, 2ms, 1000ms), WatchLine::no);
    }
}

} // namespace pegola::terminal
