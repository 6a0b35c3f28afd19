#include "door/terminal/output.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "door/line/line.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"

namespace pegola::terminal {

namespace {

struct ColourSpec {
    int foreground;
    int background;
    const char* sequence;
};

constexpr ColourSpec colour_specs[colour_count] = {
    {9, 0, "\x1b[1;34;40m"},  // blue
    {15, 1, "\x1b[1;37;44m"}, // white on blue
    {0, 1, "\x1b[1;30;44m"},  // black on blue
    {11, 0, "\x1b[1;36;40m"}, // cyan
    {12, 0, "\x1b[1;31;40m"}, // red
    {12, 1, "\x1b[1;31;44m"}, // red on blue
    {13, 0, "\x1b[1;35;40m"}, // magenta
    {14, 0, "\x1b[1;33;40m"}, // yellow
    {15, 0, "\x1b[1;37;40m"}, // white
};

// One wait for room lasts this long at most; the carrier is looked at again between two.
constexpr auto room_wait = std::chrono::milliseconds(250);

// A long text is handed to the line in pieces, so that its queue never holds much more than its limit.
constexpr std::size_t send_piece = 4096;

// The door's one wait for room on the caller's line. A tick taken here sends its warning behind what waits.
void wait_for_room(Door& door)
{
    poll_events(door, sends_wait(door) ? Tick::taken : Tick::held);
    wait_a_moment(door, room_wait, WatchLine::no);
}

void wait_while_behind(Door& door)
{
    if (!sends_wait(door)) return;
    while (door.state.on_line() && door.line.line_output_behind()) wait_for_room(door);
}

// A print that fits this is put together without the heap.
constexpr std::size_t small_print = 128;

bool positioned(const DoorState& s) { return s.out_row != 0 && !s.ansi_lead.empty(); }

// The most that put_positioned writes: two numbers of 16 bits are six characters each at most.
std::size_t positioned_size_bound(const DoorState& s)
{
    return s.pending_colour.size() + (positioned(s) ? s.ansi_lead.size() + 15 : 0) + s.out_text.size();
}

// The pending colour, the cursor's move to out_row, out_col when there is one, and out_text, at out; the size.
std::size_t put_positioned(const DoorState& s, char* out)
{
    char* at = std::copy(s.pending_colour.begin(), s.pending_colour.end(), out);
    if (positioned(s)) {
        at = std::copy(s.ansi_lead.begin(), s.ansi_lead.end(), at);
        *at++ = '[';
        at = std::to_chars(at, at + 6, s.out_row).ptr;
        *at++ = ';';
        at = std::to_chars(at, at + 6, s.out_col).ptr;
        *at++ = 'H';
    }
    at = std::copy(s.out_text.begin(), s.out_text.end(), at);
    return static_cast<std::size_t>(at - out);
}

} // namespace

void send_to_caller(Door& door, std::string_view bytes)
{
    if (!door.state.on_line()) return;
    look_at_output_queue(door);
    while (!bytes.empty()) {
        // Past the queue's limit even a send that only queues waits, taking the events that can end the visit;
        // once F10 has been taken nothing waits, for F10 ends the visit at once: what the caller has not taken
        // by then is dropped, as closing the line drops what does not go.
        while (door.state.on_line() && door.line.line_output_full()) {
            if (door.events.in_sysop_key) return;
            wait_for_room(door);
        }
        if (!door.state.on_line()) return;
        const std::string_view piece = bytes.substr(0, send_piece);
        door.line.line_send(piece);
        bytes.remove_prefix(piece.size());
    }
    // What only queues here goes out with the waits and sends that follow, and with the closing of the line.
    wait_while_behind(door);
}

void pass_on_what_was_sent(Door& door)
{
    if (!door.state.on_line()) return;
    door.line.line_push_output();
    look_at_output_queue(door);
    wait_while_behind(door);
}

// Each routine builds what it sends before it sends it, in one piece: the events taken while a held send
// waits write through the same door state, and their output must follow this routine's on both screens.
void print_line(Door& door)
{
    auto& s = door.state;
    door.console.write(s.out_text);
    door.console.new_line();
    if (s.on_line()) {
        if (!s.out_text.empty()) door.events.text_since_clear = true;
        std::string bytes = std::move(s.pending_colour) + s.out_text + crlf;
        s.pending_colour.clear();
        s.out_text.clear();
        send_to_caller(door, bytes);
        check_carrier(door);
    }
    s.out_text.clear();
    poll_events(door, Tick::held);
}

void print_at(Door& door)
{
    auto& s = door.state;
    if (s.out_row == 0) {
        door.console.write(s.out_text);
    } else {
        door.console.move_cursor(s.out_row, s.out_col);
        door.console.hide_cursor();
        door.console.write(s.out_text);
    }
    check_carrier(door);
    if (s.on_line()) {
        if (!s.out_text.empty()) door.events.text_since_clear = true;
        // Most prints are a colour, a position and a few characters, put together on the stack: an answer to a
        // key is three of them, and the strings made and freed for each were a good part of the door's work.
        const std::size_t bound = positioned_size_bound(s);
        char small[small_print];
        std::string large;
        char* bytes = small;
        if (bound > small_print) {
            large.resize(bound);
            bytes = large.data();
        }
        const std::size_t size = put_positioned(s, bytes);
        s.out_text.clear();
        s.pending_colour.clear();
        send_to_caller(door, std::string_view(bytes, size));
    }
    s.out_text.clear();
    s.pending_colour.clear();
    poll_events(door, Tick::held);
}

void print_in(Door& door, Colour colour)
{
    auto index = static_cast<std::size_t>(colour);
    door.state.pending_colour = door.state.colour_sequences[index];
    door.console.set_colour(colour_specs[index].foreground, colour_specs[index].background);
    print_at(door);
}

void print_red(Door& door) { print_in(door, Colour::red); }

void clear_screen(Door& door)
{
    // A new screen: what the caller was sent of the old one goes first, so that a caller who holds output
    // stops the door here, with the old screen still on the sysop's side. A screen that showed no text yet
    // is not worth a write of its own.
    if (door.events.text_since_clear) pass_on_what_was_sent(door);
    door.events.text_since_clear = false;
    door.state.pending_colour = door.state.clear_sequence;
    print_at(door);
}

void set_colour_mode(DoorState& state)
{
    state.ansi_lead = "\x1b";
    for (std::size_t i = 0; i < colour_count; ++i) state.colour_sequences[i] = colour_specs[i].sequence;
    state.clear_sequence = "\x1b[2J";
}

void set_mono_mode(DoorState& state)
{
    state.ansi_lead.clear();
    for (auto& sequence : state.colour_sequences) sequence.clear();
    state.clear_sequence.clear();
}

void start_new_screen(Door& door)
{
    door.state.out_row = 0;
    door.state.out_text.clear();
    clear_screen(door);
    door.console.clear_text_area();
}

void write_in(Door& door, Colour colour, std::string_view text)
{
    door.state.out_text = text;
    print_in(door, colour);
}

void write_at(Door& door, int row, int col, Colour colour, std::string_view text)
{
    door.state.out_row = static_cast<std::int16_t>(row);
    door.state.out_col = static_cast<std::int16_t>(col);
    write_in(door, colour, text);
}

void write_line(Door& door, std::string_view text)
{
    door.state.out_text = text;
    print_line(door);
}

void end_line(Door& door) { write_line(door, ""); }

} // namespace pegola::terminal
