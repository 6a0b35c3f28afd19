// Start-up and the main flow of one visit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/base/door.h"
#include "door/control/caller_line.h"
#include "door/control/command_options.h"

namespace pegola::control {

// The command tail: the program's arguments joined by single blanks.
std::string command_tail(const std::vector<std::string>& arguments);
// The tail with leading blanks removed and a to z in capitals.
std::string command_line_from(std::string_view tail);
// LOCAL when that text is exactly the word, else a board's start for a caller on a line (its drop file may yet
// put the caller at the console). LOCAL followed by a blank is a configuration file's path.
StartedAs started_as_from(std::string_view tail);

// Readies the visit, from its configuration to the status bar and the player file. May end it by
// throwing VisitEnded (exit_reason set), a RunTimeFailure, or ProgramEnds (the fast exit of a lost carrier).
// options may name another drop file and another line than the tail's configuration; place is where
// the line it chooses is built (UnusableLine when the line named cannot be used).
void start_up(Door& door, std::string_view tail, const CommandOptions& options, LinePlace& place);

// What follows a RIP probe that was not answered. A terminal that does not know RIP holds ESC [ ! as an
// unfinished control sequence and would swallow the text after it: cancel sends CAN (which ends any control
// sequence and shows nothing) for it. A serial caller keeps the bytes it always had.
enum class UnansweredProbe { left, cancel };

// The drop file the configuration (or -d) names, read into the caller's name, minutes, port, link and
// graphics; the drop file as read.
DropFile read_caller_from_drop_file(Door& door);
// The caller's line from the drop file and the options: chosen (place told of it before anything is sent),
// built and opened; a local caller opens none. UnusableLine when the line named cannot be used.
LineChoice open_caller_line(Door& door, const DropFile& drop, const CommandOptions& options, LinePlace& place);

// What the caller's terminal answered the probe.
struct ProbeAnswer {
    line::Charset charset = line::Charset::cp437; // as the cursor answer shows it; cp437 without one
    std::string cursor_answer;                    // ESC [ row ; col R, when asked and answered
    std::string rip_reply;                        // up to 15 bytes
};
enum class AskCharset { no, yes };
// The probe itself: rip_probe with the answers kept, asking about UTF-8 or not.
ProbeAnswer probe_terminal(Door& door, AskCharset ask, UnansweredProbe unanswered);

// The RIP probe: ESC [ ! and a pause; three reply bytes switch the caller to colour and RIP.
void rip_probe(Door& door, UnansweredProbe unanswered = UnansweredProbe::left);
// The RIP probe, asking the caller's terminal besides whether it shows UTF-8: a two-byte UTF-8 character
// written at row 1, column 1 and covered again, the cursor position asked in between. The character
// set the answer shows; cp437 when there is none.
line::Charset rip_probe_asking_charset(Door& door, UnansweredProbe unanswered = UnansweredProbe::left);

// The local lines for an empty command line.
constexpr const char* invalid_command_line_text = "\r\nInvalid command line parameters.\r\n\r\n";

} // namespace pegola::control
