/*
 * Walks through the door's start-up without playing and tells the sysop what it met and what to
 * change. run_hosting_check reads the configuration, the board type and the drop file, opens the
 * caller's line and probes the terminal, in that order, since each step needs what the one before
 * it left in the door's state. The check functions add their findings to one shared Report,
 * remedies kept apart from facts. With a usable line, or in a LOCAL run, show() pages the Report
 * on the screen at the end; otherwise without_a_line() puts the same text into the outcome's
 * notes.
 */
#include "door/control/hosting_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/data_file_names.h"
#include "core/descriptor.h"
#include "core/lock_file.h"
#include "core/system_call.h"
#include "door/base/blanks.h"
#include "door/base/capitals.h"
#include "door/base/report_text.h"
#include "door/base/run_time_failure.h"
#include "door/base/text_file.h"
#include "door/base/visit_end.h"
#include "door/control/check_text.h"
#include "door/control/configuration.h"
#include "door/control/drop_file.h"
#include "door/control/known_hosts.h"
#include "door/control/own_files.h"
#include "door/control/start_up.h"
#include "door/control/sysop_reports.h"
#include "door/line/inherited_handle.h"
#include "door/records/player_file.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/instructions.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"

namespace pegola::control {

namespace {

// Fields as the report shows them, by where they come from (check_text.h).
std::string shown(std::string_view system_text) { return check_field_from_system(system_text); }
// Separate from shown() because the bytes are code page 437, as the door keeps the caller's name
// and the BBS's name, and not the system's own text.
std::string shown_cp437(std::string_view text) { return check_field_from_cp437(text); }

std::string in_quotes(std::string_view drop_file_text)
{
    // The quotes let the sysop see an empty field, or blanks inside one, which would vanish in the
    // running text of the report.
    return "\"" + check_field_from_drop_file(drop_file_text) + "\"";
}
std::string cp437_in_quotes(std::string_view text) { return "\"" + shown_cp437(text) + "\""; }

// Facts and remedies gather in two lists, so a check may call mend() the moment it finds something
// and the remedy still comes out at the end, in the order found.
struct Report {
    std::vector<std::string> lines;
    std::vector<std::string> mends;

    void say(std::string line) { lines.push_back(std::move(line)); }
    void mend(std::string line) { mends.push_back(std::move(line)); }
    // Every line, the mends last.
    std::vector<std::string> all() const
    {
        // Works on a copy, so the Report stays as it was. The remedies are indented under "To
        // mend:", which makes blocks_of() keep them in one block with that heading.
        std::vector<std::string> text = lines;
        if (mends.empty()) {
            text.push_back("Nothing to mend was found.");
        } else {
            text.push_back("To mend:");
            for (const std::string& mend : mends) text.push_back("  - " + mend);
        }
        return text;
    }
};

std::string user_name()
{
    // A user id without an entry in the password database gives null, as can happen in a
    // container; the number then stands in for the name, such as "uid 1000".
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "uid " + std::to_string(::geteuid());
}

std::string folder_text()
{
    // The error_code form does not throw when the working directory cannot be told, for instance
    // because it was removed; the reason is shown in place of the folder.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string("(unknown: ") + error.message() + ")" : folder.string();
}

void describe_descriptors(Report& report, const std::optional<int>& handle)
{
    // The three standard descriptors are listed whether open or not, since which of them leads to
    // the caller decides between --stdio and a handed-over line.
    for (int fd = 0; fd <= 2; ++fd)
        report.say((fd == 0 ? "Descriptors: " : "             ") + std::to_string(fd) + " " +
                   check_field_from_system(line::describe_descriptor(fd), longest_path_shown));
    // A handle of 0 to 2 has its row already and is not listed twice.
    if (handle && *handle > 2)
        report.say("             " + std::to_string(*handle) + " " +
                   check_field_from_system(line::describe_descriptor(*handle), longest_path_shown) +
                   " (the drop file's handle)");
}

std::string graphics_text(const DropFile& drop)
{
    // Asked first because the DOOR32.SYS reader sets both rip and the colour mode for emulation 3;
    // the switch alone would report such a caller as plain "colour".
    if (drop.rip) return "colour with RIP";
    switch (drop.graphics_mode) {
    case GraphicsMode::colour: return "colour";
    case GraphicsMode::mono: return "plain text";
    case GraphicsMode::neither: break;
    }
    return "neither colour nor plain";
}

void describe_drop_file(Report& report, const Door& door, const DropFile& drop)
{
    // The layout follows from door32, which the reader sets by the file's name, so board.txt is
    // mentioned only when its type really chose the layout.
    const std::string layout = drop.door32 ? "DOOR32.SYS" : "the " + door.state.bbs_type + " layout (board.txt)";
    report.say("Drop file: " + shown(door.state.drop_file_path) + ", read as " + layout);
    // Comm type, handle and BBS name are filled by the DOOR32.SYS reader alone; the other layouts
    // carry a port instead.
    if (drop.door32) {
        report.say("  comm type " + in_quotes(drop.comm_type_text) + ", handle " + in_quotes(drop.handle_text));
        report.say("  written by " + in_quotes(drop.bbs_software));
    } else {
        report.say("  port " + in_quotes(drop.port_text) + (drop.local_caller ? " (a local caller)" : ""));
    }
    report.say("  caller " + cp437_in_quotes(drop.caller_name) + ", " + std::to_string(drop.minutes_left) +
               " minutes left" +
               (drop.door32 && time_left_in_seconds(drop.bbs_software) ? " (line 9 in seconds)" : "") + ", " +
               graphics_text(drop));
}

std::string line_text(const LineChoice& choice, bool on_line)
{
    // Tested before the kind, because without a line choice may be the default one and its kind
    // would say nothing true.
    if (!on_line) return "none: a local caller, on the sysop's console";
    switch (choice.kind) {
    case LineKind::serial_port: return "the serial port the drop file names";
    case LineKind::inherited_tty: return "terminal " + std::to_string(choice.handle) + ", as a serial line";
    case LineKind::inherited_socket: return "socket " + std::to_string(choice.handle) + " the BBS handed over";
    case LineKind::standard_streams: return "standard input and output";
    case LineKind::connected_socket: return "the connection the door made to the BBS";
    }
    return "unknown";
}

// Whether the BBS's user may replace the file (a rename in its folder) or write it in place.
std::string writable_text(const std::filesystem::path& path)
{
    // A bare file name has an empty parent path, which access() would refuse as a missing file;
    // "." asks about the working directory instead.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // Making or renaming a file needs write and search permission on its folder, so this also
    // answers for a file that does not exist yet.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return "may be written";
    // Kept at once, because the second access() overwrites errno and the reason to report is the
    // folder's.
    const int folder_error = errno;
    if (::access(path.c_str(), W_OK) == 0) return "may be written in place (its folder may not)";
    return std::string("cannot be written: ") + std::strerror(folder_error);
}

// The lock file as it is (the check makes none): one that other users may open lets them hold up every save.
void check_lock_file(Report& report, const Door& door)
{
    // Opened without O_CREAT, so a missing lock file stays missing. When it cannot be opened there
    // is nothing to inspect, and the report stays silent about it.
    core::Descriptor lock = core::open_file(door.file(core::data_lock_name).c_str(), O_RDONLY | O_CLOEXEC);
    if (!lock.is_open()) return;
    if (auto note = core::lock_file_open_to_others(lock.get(), door.work_dir, core::data_lock_name)) report.mend(*note);
}

// --log naming one of the door's own files: the door refuses it and writes no report there.
void check_log_option(Report& report, const Door& door, const CommandOptions& options,
                      std::string_view configuration_path)
{
    // The comparison takes in the configuration file too, so its path must be passed; a LOCAL run,
    // which read none, passes an empty one.
    if (!options.log_file) return;
    const auto own = same_file_as_any(*options.log_file, door_own_files(door.state, door.work_dir, configuration_path));
    if (own)
        report.mend("--log " + shown(*options.log_file) + " is the door's own " + shown(own->string()) +
                    ": the door writes no report into it; give --log another file");
}

// Lists the files a visit may write and whether this user can write them. One remedy covers them
// all, however many fail.
void check_files(Report& report, const Door& door, const std::optional<std::filesystem::path>& log_file)
{
    std::vector<std::filesystem::path> files;
    for (const char* name :
         {core::player_file_name, core::champion_file_name, core::error_log_name, core::data_lock_name}) {
        // The name is looked up in any letter case first; when nothing is found, the path under
        // the standard name is tested, and the answer then rests on the folder.
        const std::optional<std::filesystem::path> found = find_file_any_case(door.work_dir, name);
        files.push_back(found ? *found : door.file(name));
    }
    if (log_file) files.push_back(*log_file);
    // An empty path or "NONE" in any letter case means no bulletin. A LOCAL run sets both to
    // "NONE" and so lists neither.
    for (const std::string* bulletin : {&door.state.color_bulletin_path, &door.state.mono_bulletin_path})
        if (!bulletin->empty() && in_capitals(*bulletin) != "NONE") files.push_back(*bulletin);
    report.say("Files, written as " + shown(user_name()) + ":");
    bool unwritable = false;
    for (const auto& file : files) {
        const std::string state = writable_text(file);
        // True when the text begins with "cannot", the opening word of writable_text()'s refusal;
        // the two wordings must change together. A file that may only be written in place does not
        // count as unwritable.
        unwritable |= state.rfind("cannot", 0) == 0;
        report.say("  " + shown(file.string()) + " " + state);
    }
    if (unwritable)
        report.mend("let " + shown(user_name()) + " write the door's and the bulletins' folders (chown -R)");
}

// The working directory is the door's when it holds the player file; the configuration's folder may be.
void check_folder(Report& report, const Door& door, std::string_view configuration_path)
{
    // A working directory that holds the player file is taken as the door's folder, and nothing is
    // said.
    if (find_file_any_case(door.work_dir, core::player_file_name)) return;
    std::filesystem::path folder = std::filesystem::path(configuration_path).parent_path();
    // A configuration given by bare name has no folder part; it lies in the working directory,
    // which was searched just above. A configuration at /doors/pegola/x.cfg gives "-C
    // /doors/pegola" when the player file is there, otherwise the placeholder "-C DIR".
    const bool configuration_folder_is_the_doors =
        !folder.empty() && find_file_any_case(folder, core::player_file_name).has_value();
    report.say("Folder: no " + std::string(core::player_file_name) + " here: this is not the door's folder");
    report.mend("start the door in its folder: -C " +
                (configuration_folder_is_the_doors ? shown(folder.string()) : std::string("DIR")) +
                " (the folder pegola-setup ran in)");
}

// --stdio given where the drop file hands over a connected socket, the caller's line.
bool stdio_passes_over_handed_socket(const DropFile& drop, const CommandOptions& options)
{
    // Handles 0 to 2 are left out, since those are the standard streams --stdio itself uses. The
    // order matters: handle must be known to hold a value before it is read, and the descriptor is
    // inspected last.
    return options.stdio && drop.door32 && drop.comm_type == CommType::telnet && drop.handle && *drop.handle > 2 &&
           line::check_inherited_handle(*drop.handle).kind == line::HandleKind::connected_socket;
}

// What an unusable line most likely means, and what mends it.
void mend_unusable(Report& report, const DropFile& drop, const CommandOptions& options)
{
    // Whether descriptor 0 could carry a caller at all: a terminal or a connected socket could,
    // while a file, a pipe or a closed descriptor could not.
    const line::HandleKind input = line::check_inherited_handle(0).kind;
    const bool input_is_a_line = input == line::HandleKind::terminal || input == line::HandleKind::connected_socket;
    // The first case that fits gives the only remedy, from the most certain to the general one.
    // The handed-over socket comes first because it is known to be there; the later cases only
    // infer the caller's place from descriptor 0. The predicate has already made sure that handle
    // holds a value.
    if (stdio_passes_over_handed_socket(drop, options))
        report.mend("the drop file hands over socket " + std::to_string(*drop.handle) + ": leave out --stdio");
    else if (options.stdio && !input_is_a_line)
        report.mend("the caller is not on standard input and output: leave out --stdio");
    else if (drop.door32 && drop.comm_type == CommType::telnet && input_is_a_line)
        report.mend("the caller seems to be on standard input and output: add --stdio");
    else if (drop.door32 && drop.comm_type == CommType::serial && input == line::HandleKind::terminal)
        report.mend("the caller seems to be on standard input and output: add --stdio");
    else report.mend("have the BBS hand over an open descriptor, or use --stdio or --connect");
}

// Remedies for a line that did open but may not be the one the sysop meant. In a LOCAL run drop is
// the default one, door32 is false, and neither remedy below applies.
void check_line(Report& report, const DropFile& drop, const CommandOptions& options, const LineChoice& choice,
                bool on_line)
{
    // A board that writes comm type 0 for a remote caller would have the door play on the sysop's
    // console. An open descriptor 0 is the only hint of that, so the remedy is worded as a
    // condition.
    if (drop.door32 && drop.comm_type == CommType::local && !on_line &&
        line::check_inherited_handle(0).kind != line::HandleKind::not_open)
        report.mend("comm type 0 is a local caller; a caller on standard I/O needs --stdio");
    // The same remedy as in mend_unusable(), needed here too, because --stdio can open well and
    // still pass over the caller's socket.
    if (stdio_passes_over_handed_socket(drop, options))
        report.mend("the drop file hands over socket " + std::to_string(*drop.handle) + ": leave out --stdio");
    if (!choice.note.empty() && on_line) report.say("  " + choice.note);
}

// commands has three states: no value means telnet is off, an empty text means it is on but the
// client sent nothing, and any other text is what the client sent.
void check_telnet(Report& report, const DropFile& drop, const CommandOptions& options,
                  const std::optional<std::string>& commands, const ProbeAnswer& answer)
{
    if (!commands) {
        report.say("Telnet: off");
        // Byte 0xFF opens each telnet command. With telnet off nothing strips it, so one inside a
        // probe's answer shows that the client speaks telnet after all.
        if (answer.rip_reply.find('\xff') != std::string::npos ||
            answer.cursor_answer.find('\xff') != std::string::npos)
            report.mend(options.telnet == TelnetChoice::off
                            ? "telnet commands came from the caller: leave out --no-telnet"
                            : "telnet commands came from the caller: add --telnet");
        return;
    }
    report.say("Telnet: on; the door offered WILL ECHO, WILL SGA");
    if (!commands->empty()) {
        report.say("  the caller sent " + check_field_from_system(*commands, longest_path_shown));
        return;
    }
    report.say("  the caller sent no telnet command");
    const bool asked = options.telnet == TelnetChoice::on;
    // Comes before the plain-bytes case, so that the silence expected from a board which settled
    // telnet at login never leads to the advice to leave out --telnet.
    if (drop.door32 && telnet_agreed_at_login(drop.bbs_software)) {
        report.say("  " + in_quotes(drop.bbs_software) +
                   " agreed the client's telnet options at login; it sends none again");
    } else if (asked && drop.door32 && rules_for(drop).socket_is_plain_bytes && !options.name_the_line()) {
        report.mend("the BBS's socket carries plain bytes, its telnet taken out: leave out --telnet");
    } else {
        // A client whose options the BBS agreed at login is as silent as a line without telnet.
        report.say(std::string("  if stray characters stand at the top left of this screen, nothing speaks telnet: ") +
                   (asked ? "leave out --telnet" : "add --no-telnet"));
    }
}

std::string answer_text(std::string_view answer)
{
    if (answer.empty()) return "no answer";
    std::string text;
    // The escape byte is spelled out as ESC, since sent raw it would steer the screen that shows
    // the report instead of being read there. The other bytes are converted one at a time.
    for (char c : answer) text += c == '\x1b' ? std::string("ESC") : check_field_from_cp437(std::string_view(&c, 1));
    return text;
}

line::Charset check_charset(Report& report, const CommandOptions& options, const ProbeAnswer& answer)
{
    // --charset fixes the set; only detect takes the probe's verdict. The verdict is still
    // reported beside a fixed choice, so that the sysop can see whether the two agree.
    const line::Charset chosen = options.charset == CharsetChoice::detect ? answer.charset
                                 : options.charset == CharsetChoice::utf8 ? line::Charset::utf8
                                                                          : line::Charset::cp437;
    const char* by = options.charset == CharsetChoice::detect ? " (auto)" : " (--charset)";
    report.say(std::string("Character set: ") + (chosen == line::Charset::utf8 ? "UTF-8" : "code page 437") + by);
    // Without a cursor answer the probe proved nothing, so no remedy is drawn from it.
    if (answer.cursor_answer.empty()) {
        report.say("  the terminal did not say where a UTF-8 character left its cursor");
    } else {
        const bool utf8 = answer.charset == line::Charset::utf8;
        report.say("  the cursor after a two-byte UTF-8 character: " + answer_text(answer.cursor_answer));
        report.say(utf8 ? "  so the terminal shows UTF-8" : "  so the terminal is taken to show code page 437");
        // A fixed utf-8 would garble the next caller whose terminal shows code page 437: auto asks each one.
        if (utf8 && chosen != line::Charset::utf8)
            report.mend("the terminal shows UTF-8, nothing between translates: --charset auto");
        if (!utf8 && chosen == line::Charset::utf8)
            report.mend("the terminal (or the BBS between) takes code page 437: leave out --charset utf-8");
    }
    report.say("RIP probe: " +
               (answer.rip_reply.empty() ? std::string("no answer") : "answered " + answer_text(answer.rip_reply)));
    return chosen;
}

// There is no screen to show the report on, so every line goes into the notes under "check: ", and
// the status says that the line could not be used.
VisitOutcome without_a_line(const Report& report)
{
    VisitOutcome outcome;
    outcome.status = exit_status::line_unusable;
    for (const std::string& line : report.all()) outcome.notes.push_back("check: " + line);
    return outcome;
}

// A report line cut at blanks to fit the screen's 79 columns; what follows is indented under it.
std::vector<std::string> wrapped(const std::string& line)
{
    constexpr std::size_t width = 79;
    // Rows after the first stand four columns deeper than the line: two leading blanks give an
    // indent of 6. The cap of 20 also covers an empty or all-blank line, for which the search
    // returns the largest size_t.
    const std::size_t indent = std::min<std::size_t>(line.find_first_not_of(' '), 20) + 4;
    std::vector<std::string> rows;
    std::string rest = line;
    while (rest.size() > width) {
        // A blank at index 79 still counts, as the row before it is exactly 79 long.
        std::size_t cut = rest.rfind(' ', width);
        // A blank within the indent is no place to cut: the row would be empty or the remainder no
        // shorter, and the loop would not end. With an indent of 6 and a long path after it, the
        // last blank is at 5, so the cut falls at 79.
        if (cut == std::string::npos || cut <= indent) cut = width; // a path without blanks is cut where it must be
        rows.push_back(rest.substr(0, cut));
        rest = std::string(indent, ' ') + std::string(without_leading_blanks(std::string_view(rest).substr(cut)));
    }
    rows.push_back(rest);
    return rows;
}

// Report rows on one screen: with the blank row, the prompt and the cursor's row under them, the page fits
// the 23 rows the sysop's console leaves above its status bar, and so the caller's 25, without scrolling
// its top away.
constexpr std::size_t rows_per_page = 20;

// A line and the indented lines under it (a heading and its rows) are one block, kept on one page.
std::vector<std::vector<std::string>> blocks_of(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string>> blocks;
    for (const std::string& line : lines) {
        // A leading blank is what marks a line as belonging to the one above, so the check
        // functions' indentation decides what stays together. An indented line at the very start
        // opens a block of its own.
        const bool under = !line.empty() && line.front() == ' ';
        if (!under || blocks.empty()) blocks.emplace_back();
        // Converted before wrapping, so that the 79 columns are counted on the text that is
        // written.
        for (std::string& row : wrapped(check_line_on_screen(line))) blocks.back().push_back(std::move(row));
    }
    return blocks;
}

void show(Door& door, const Report& report)
{
    std::size_t rows_on_page = 0;
    const auto next_page = [&] {
        terminal::end_line(door);
        terminal::press_enter(door);
        terminal::start_new_screen(door);
        rows_on_page = 0;
    };
    terminal::start_new_screen(door);
    for (const std::vector<std::string>& block : blocks_of(report.all())) {
        // With 15 rows on the page a block of 5 still fits, 15 + 5 being 20, and one of 6 moves to
        // the next page. The test for rows above it keeps a block longer than a page from leaving
        // an empty page first.
        if (rows_on_page > 0 && rows_on_page + block.size() > rows_per_page) next_page();
        for (const std::string& row : block) {
            // Only a block longer than a page is cut, where the page is full.
            if (rows_on_page == rows_per_page) next_page();
            terminal::write_line(door, row);
            ++rows_on_page;
        }
    }
    terminal::end_line(door);
    // Any typed text brings the prompt again; only an empty line ends the check, so stray input
    // does not wipe the last page away unread.
    do {
        terminal::write_line(door, "Press ENTER to end the check.");
        terminal::read_input(door);
    } while (!door.state.input_text.empty());
}

// The files a visit reads after the drop file, read as the visit reads them: a failure here is the failure a
// caller would meet at start-up, or on choosing the instructions.
void check_files_read(Report& report, Door& door)
{
    report.say("Files, read as a visit reads them:");
    // Turns the failure code into advice; a code without a case of its own gets the general one.
    const auto mend_for = [&](const RunTimeFailure& failure, std::string_view name) {
        switch (failure.code()) {
        case failure::file_not_found:
            return "there is no " + std::string(name) + ": run pegola-setup in the door's folder, which makes it";
        case failure::permission_denied:
            return "let " + shown(user_name()) + " read " + std::string(name) + " (chown -R the door's folder)";
        case failure::input_past_end:
            return std::string(name) + " ends inside a record: mend it by hand (three quoted fields a line)";
        default: return std::string(name) + " cannot be read as a visit reads it: mend or replace it";
        }
    };
    // Each file's failure is caught here, so that one bad file does not keep the others from being
    // read and reported.
    const auto read = [&](std::string_view name, const std::function<std::string()>& reading) {
        try {
            report.say("  " + std::string(name) + " " + reading());
        } catch (const RunTimeFailure& failure) {
            report.say("  " + std::string(name) + ": failure " + std::to_string(failure.code()) + ": " +
                       check_field_from_system(failure.detail(), longest_path_shown));
            report.mend(mend_for(failure, name));
        }
    };
    read(core::champion_file_name, [&] {
        records::read_champion_file(door);
        return std::string("read");
    });
    read(core::player_file_name, [&] {
        records::read_player_file(door);
        // The table's count is one more than the players in it: a record_count of 2 is shown as "1
        // player", 1 as "0 players".
        const int players = door.state.table.record_count - 1;
        return "read, " + std::to_string(players) + (players == 1 ? " player" : " players") +
               (door.state.current.name.empty() ? ", the caller new" : ", the caller among them");
    });
    read(core::instructions_file_name, [&] {
        const std::optional<std::filesystem::path> found =
            find_file_any_case(door.work_dir, core::instructions_file_name);
        // Only whether the reading succeeds matters; the text is dropped. A name not found is
        // still passed on, so that its absence is reported like any other failure.
        read_whole_file(found ? *found : door.file(core::instructions_file_name));
        return std::string("read");
    });
}

} // namespace

// Returns early, with no screen shown, when the start-up files or the line fail; otherwise the
// findings are complete before show() puts them on the screen. place is told of the line and its
// character set as they become known.
VisitOutcome run_hosting_check(Door& door, std::string_view tail, const CommandOptions& options, LinePlace& place)
{
    auto& s = door.state;
    s.started_as = started_as_from(tail);
    s.carrier = Carrier::present;
    Report report;
    report.say("PEGOLA --check: how the BBS started the door (nothing played, no file changed)");
    report.say("Folder: " + shown(folder_text()));
    const std::string configuration_path(without_leading_blanks(tail));
    DropFile drop;
    LineChoice choice;
    const bool local = s.started_as == StartedAs::local;
    if (local) {
        describe_descriptors(report, std::nullopt);
        report.say("LOCAL: the sysop plays on this terminal; no drop file, no line");
        // No configuration was read, so no bulletin paths exist; "NONE" makes check_files() pass
        // over both.
        s.color_bulletin_path = s.mono_bulletin_path = "NONE";
        place.chosen(choice);
    } else {
        try {
            read_configuration_file(door, configuration_path);
            report.say("Configuration: " + shown(configuration_path) + ", BBS " + cp437_in_quotes(s.bbs_name));
            read_board_type_file(door);
            // Set after the configuration is read and before the drop file is opened, so that the
            // option wins over a path from the configuration. The board type must be known by then
            // too, since it chooses the layout.
            if (options.drop_file) s.drop_file_path = *options.drop_file;
            drop = read_caller_from_drop_file(door);
        } catch (const RunTimeFailure& failure) {
            // The drop file's handle is not known on this path, so only the standard descriptors
            // are described.
            describe_descriptors(report, std::nullopt);
            report.say("Cannot go on: failure " + std::to_string(failure.code()) + ": " +
                       check_field_from_system(failure.detail(), longest_path_shown));
            check_folder(report, door, configuration_path);
            return without_a_line(report);
        }
        describe_descriptors(report, drop.handle);
        describe_drop_file(report, door, drop);
        check_folder(report, door, configuration_path);
        try {
            choice = open_caller_line(door, drop, options, place);
        } catch (const UnusableLine& unusable) {
            report.say("Line: cannot be used: " + check_field_from_drop_file(unusable.report, longest_path_shown));
            mend_unusable(report, drop, options);
            return without_a_line(report);
        }
    }
    report.say("Line: " + line_text(choice, s.on_line()) + (choice.telnet ? ", telnet on" : ""));
    check_line(report, drop, options, choice, s.on_line());

    VisitOutcome outcome;
    try {
        terminal::arm_events(door);
        if (s.on_line()) {
            const UnansweredProbe unanswered = choice.serial() ? UnansweredProbe::left : UnansweredProbe::cancel;
            // The question's two bytes go out as they stand, past the door's own conversion to UTF-8, so that the
            // answer says what the terminal (and the BBS between) makes of them.
            place.set_charset(line::Charset::cp437);
            const ProbeAnswer answer = probe_terminal(door, AskCharset::yes, unanswered);
            check_telnet(report, drop, options, place.caller_telnet_commands(), answer);
            // Set before show(), so that the report's pages go out in the character set chosen for
            // the caller.
            place.set_charset(check_charset(report, options, answer));
        }
        check_files_read(report, door);
        // The file that would take the door's reports: the one --log names or, on a line without
        // --log, report_log_name when standard error is the same open file as one of the caller's
        // descriptors. Otherwise it stays empty and check_files() adds nothing for it.
        std::optional<std::filesystem::path> log_file;
        if (options.log_file) log_file = *options.log_file;
        else if (s.on_line())
            for (int fd : choice.caller_descriptors())
                if (core::same_open_file(STDERR_FILENO, fd)) log_file = door.file(report_log_name);
        check_files(report, door, log_file);
        check_lock_file(report, door);
        check_log_option(report, door, options, local ? std::string_view() : configuration_path);
        show(door, report);
    } catch (const VisitEnded&) {
    } catch (const ProgramEnds&) {
    } catch (const RunTimeFailure& failure) {
        // Reported to the sysop alone: the check writes no error log.
        outcome.failure_report = "failure " + std::to_string(failure.code()) + ": " + failure.detail();
    }
    // Reached after the three exceptions caught above as well as after a finished report, so a
    // line that was opened is closed either way.
    if (s.on_line()) door.line.line_close();
    // A run-time failure leaves this status unchanged; failure_report alone tells of it.
    outcome.status = exit_status::visit_ended;
    return outcome;
}

} // namespace pegola::control
