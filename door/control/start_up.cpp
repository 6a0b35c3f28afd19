#include "door/control/start_up.h"

#include "door/base/blanks.h"
#include "door/base/capitals.h"
#include "door/base/number_text.h"
#include "door/base/run_time_failure.h"
#include "door/base/visit_end.h"
#include "door/control/caller_line.h"
#include "door/control/configuration.h"
#include "door/control/console_service.h"
#include "door/control/drop_file.h"
#include "door/control/title_and_menu.h"
#include "door/line/line.h"
#include "door/records/player_file.h"
#include "door/records/record_update.h"
#include "door/terminal/console_server.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"
#include "door/terminal/status_bar.h"

namespace pegola::control {

namespace {

void take_local_defaults(DoorState& s)
{
    s.caller_name = "SYSOP";
    s.link_label = "Local";
    s.port_text = "0";
    s.bbs_type = "LOCAL";
    s.graphics_mode = GraphicsMode::colour;
    s.minutes_left = 999;
    s.bbs_name = "DOS";
    s.plays_per_game = "999";
    s.games_per_day = "U";
    s.color_bulletin_path = "NONE";
    s.mono_bulletin_path = "NONE";
}

void take_local_caller(Door& door)
{
    auto& s = door.state;
    s.started_as = StartedAs::local_caller;
    s.link_label = "Local";
    std::int16_t no_irq = 0;
    door.line.line_open({}, no_irq);
}

void set_output_mode(DoorState& s)
{
    if (s.graphics_mode == GraphicsMode::colour) terminal::set_colour_mode(s);
    else if (s.graphics_mode == GraphicsMode::mono) terminal::set_mono_mode(s);
}

// A descriptor the BBS left open, or standard input and output: connected already, so no port, no
// override files and no FOSSIL marker.
void open_handed_line(Door& door, const LineChoice& choice, LinePlace& place)
{
    auto& s = door.state;
    s.started_as = StartedAs::line;
    s.link_label = "Current";
    set_output_mode(s);
    place.build(choice);
    s.port_irq = 0;
    door.line.line_open({.handshake = 3}, s.port_irq);
}

void open_remote_line(Door& door)
{
    auto& s = door.state;
    try {
        s.port_number = to_uint16(number_text_value(s.port_text));
    } catch (const RunTimeFailure& failure) {
        throw RunTimeFailure(failure.code(), "the port of the drop file " + s.drop_file_path + ": " + failure.detail());
    }
    s.port_irq = 0;
    if (s.port_number == 3 && file_exists(door, "PORT3.TXT")) apply_port_override_file(door, "PORT3.TXT");
    if (s.port_number == 4 && file_exists(door, "PORT4.TXT")) apply_port_override_file(door, "PORT4.TXT");
    set_output_mode(s);
    s.use_fossil = fossil_marker_present(door) ? 1 : 0;
    // The line takes the address as a 16-bit word, as its other values; it reads it back unsigned.
    door.line.line_open({.port = static_cast<std::int16_t>(s.port_number), .handshake = 3, .use_fossil = s.use_fossil},
                        s.port_irq);
}

// --connect's wait for the BBS to answer ends at once on the BBS's signal and on F10: the sysop's console is
// up by then, the caller not yet reached, and nothing has been played.
line::ConnectWait connect_wait(Door& door)
{
    line::ConnectWait wait;
    wait.wake_handles = {door.hangup_handle, door.console.key_handle()};
    wait.give_up = [&door]() -> std::string {
        if (door.hangup_requested()) return "the BBS ended the door (a hang-up or end signal)";
        door.console.collect_keys();
        if (door.console.take_sysop_key()) return "F10 on the sysop's console";
        return {};
    };
    return wait;
}

[[noreturn]] void fast_exit_for_lost_carrier(Door& door)
{
    auto& console = door.console;
    console.set_text_area(1, terminal::screen_rows);
    console.set_colour(7, 0);
    console.clear_text_area();
    console.set_colour(12, 0);
    console.write("Carrier Dropped !!!");
    console.new_line();
    console.new_line();
    console.set_colour(11, 0);
    console.write("Closing the Door and Returning to BBS!");
    console.new_line();
    console.new_line();
    console.set_colour(13, 0);
    console.write("Using fast exit to save data...");
    console.new_line();
    if (std::string problem = door.line.open_problem(); !problem.empty()) {
        console.set_colour(7, 0);
        console.write(problem);
        console.new_line();
    }
    console.set_colour(14, 0);
    console.refresh();
    door.line.line_close();
    throw ProgramEnds{exit_status::visit_ended};
}

} // namespace

DropFile read_caller_from_drop_file(Door& door)
{
    auto& s = door.state;
    std::filesystem::path path = s.drop_file_path;
    if (path.is_relative()) path = door.work_dir / path;
    DropFile drop = read_drop_file(s.bbs_type, path);
    s.caller_name = drop.caller_name;
    s.caller_name_as_given = drop.caller_name_as_given;
    s.minutes_left = drop.minutes_left;
    s.port_text = drop.port_text;
    s.link_label = drop.link_label;
    s.graphics_mode = drop.graphics_mode;
    s.rip_mode = drop.rip;
    return drop;
}

LineChoice open_caller_line(Door& door, const DropFile& drop, const CommandOptions& options, LinePlace& place)
{
    LineChoice choice;
    const bool handed =
        options.name_the_line() || (drop.door32 && !drop.local_caller) || local_caller_hands_socket(drop);
    if (handed || !drop.local_caller) choice = choose_line(drop, options);
    place.chosen(choice);
    connect_chosen_line(choice, connect_wait(door));
    if (handed) {
        open_handed_line(door, choice, place);
    } else if (drop.local_caller) {
        take_local_caller(door);
    } else {
        if (choice.layered()) place.build(choice);
        open_remote_line(door);
    }
    return choice;
}

std::string command_tail(const std::vector<std::string>& arguments)
{
    std::string tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) tail += ' ';
        tail += arguments[i];
    }
    return tail;
}

std::string command_line_from(std::string_view tail) { return in_capitals(without_leading_blanks(tail)); }

StartedAs started_as_from(std::string_view tail)
{
    return command_line_from(tail) == "LOCAL" ? StartedAs::local : StartedAs::line;
}

void start_up(Door& door, std::string_view tail, const CommandOptions& options, LinePlace& place)
{
    auto& s = door.state;
    s.started_as = started_as_from(tail);
    s.carrier = Carrier::present;
    const bool local_by_command_line = s.started_as == StartedAs::local;
    LineChoice choice;
    std::string node;
    // Compared in capitals, but opened as typed: Linux paths are case-sensitive.
    if (!local_by_command_line) read_configuration_file(door, std::string(without_leading_blanks(tail)));
    records::read_champion_file(door);

    if (local_by_command_line) {
        take_local_defaults(s);
        place.chosen(choice);
    } else {
        read_board_type_file(door);
        if (options.drop_file) s.drop_file_path = *options.drop_file;
        DropFile drop = read_caller_from_drop_file(door);
        node = drop.node;
        choice = open_caller_line(door, drop, options, place);
    }

    serve_console(door, node);
    terminal::arm_events(door);
    if (s.on_line()) {
        const UnansweredProbe unanswered = choice.serial() ? UnansweredProbe::left : UnansweredProbe::cancel;
        if (choice.ask_charset) place.set_charset(rip_probe_asking_charset(door, unanswered));
        else rip_probe(door, unanswered);
        if (door.line.line_carrier_lost()) fast_exit_for_lost_carrier(door);
    }
    terminal::draw_status_line(door);
    records::read_player_file(door);
    // A folder the save cannot write is found now, with nothing played, not after the game.
    const std::string lock_note = records::check_saves_can_be_made(door);
    if (!lock_note.empty() && door.console_server) door.console_server->report(lock_note);
}

namespace {

// Where the question about UTF-8 writes its character, and the two blanks that cover it again whatever
// the terminal made of it. The cursor-position answer comes before the RIP reply, since terminals answer
// in order; it is taken out first and never counted as RIP.
constexpr std::string_view charset_question = "\x1b[1;1H\xc3\xa9\x1b[6n\x1b[1;1H  \x1b[1;1H";
// The most the probe reads of what arrived during its pause; a caller who floods leaves the rest on the line.
constexpr std::size_t longest_probe_answer = 1024;
// The most of what is left that counts as a RIP reply.
constexpr std::size_t longest_rip_reply = 15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The cursor position report (ESC [ digits ; digits R, of any length) at the front of bytes: its length, 0 for
// none, and whether it is whole or cut short by the end of what arrived (then it is all the rest).
struct CursorReport {
    std::size_t length = 0;
    bool whole = false;
};

CursorReport cursor_report_at(std::string_view bytes)
{
    std::size_t at = 0;
    const auto cut_short = [&] { return at >= bytes.size(); };
    const auto take = [&](char wanted) { return !cut_short() && bytes[at] == wanted && ++at; };
    const auto digits = [&] {
        const std::size_t from = at;
        while (!cut_short() && is_digit(bytes[at])) ++at;
        return at > from || cut_short();
    };
    if (take('\x1b') && (take('[') || cut_short()) && digits() && (take(';') || cut_short()) && digits()) {
        if (cut_short()) return {bytes.size(), false};
        if (take('R')) return {at, true};
    }
    return {};
}

// A UTF-8 terminal shows the two bytes as one character and answers column 2; any other answer, or none,
// is a terminal that shows each byte (column 3), or one that cannot say.
line::Charset charset_from_answer(std::string_view answer)
{
    if (answer.empty()) return line::Charset::cp437;
    std::string_view column = answer.substr(answer.find(';') + 1);
    column.remove_suffix(1);
    while (column.size() > 1 && column.front() == '0') column.remove_prefix(1);
    return column == "2" ? line::Charset::utf8 : line::Charset::cp437;
}

} // namespace

ProbeAnswer probe_terminal(Door& door, AskCharset ask, UnansweredProbe unanswered)
{
    auto& s = door.state;
    const bool ask_charset = ask == AskCharset::yes;
    ProbeAnswer result;
    if (ask_charset) terminal::send_to_caller(door, charset_question);
    terminal::send_to_caller(door, "\x1b[!");
    terminal::timed_pause(door);
    std::string& reply = result.rip_reply;
    std::string arrived;
    while (arrived.size() < (ask_charset ? longest_probe_answer : longest_rip_reply) && door.line.line_has_input())
        arrived += static_cast<char>(door.line.line_read_byte());
    // A key typed just before it, a report sent twice, a long one: each cursor report is taken out whole
    // wherever it stands, the first one answers the question, and none counts as RIP.
    for (std::size_t at = 0; at < arrived.size();) {
        const CursorReport report =
            ask_charset ? cursor_report_at(std::string_view(arrived).substr(at)) : CursorReport{};
        if (report.length == 0) {
            if (reply.size() < longest_rip_reply) reply += arrived[at];
            ++at;
            continue;
        }
        if (report.whole && result.cursor_answer.empty()) result.cursor_answer = arrived.substr(at, report.length);
        at += report.length;
    }
    result.charset = charset_from_answer(result.cursor_answer);
    if (reply.size() >= 3) {
        terminal::set_colour_mode(s);
        s.graphics_mode = GraphicsMode::colour;
        s.rip_mode = true;
    }
    // A caller DOOR32.SYS calls RIP is told of nothing the probe did not find.
    if (reply.size() < 3) {
        if (unanswered == UnansweredProbe::cancel) terminal::send_to_caller(door, "\x18");
        return result;
    }
    terminal::send_to_caller(door, std::string("!|w0000270N02") + cr);
    terminal::send_to_caller(door, " " + std::string(without_trailing_blanks(reply)) + " DETECTED!");
    door.console.write(reply + " DETECTED!");
    door.console.new_line();
    terminal::timed_pause(door);
    return result;
}

void rip_probe(Door& door, UnansweredProbe unanswered) { probe_terminal(door, AskCharset::no, unanswered); }

line::Charset rip_probe_asking_charset(Door& door, UnansweredProbe unanswered)
{
    return probe_terminal(door, AskCharset::yes, unanswered).charset;
}

} // namespace pegola::control
