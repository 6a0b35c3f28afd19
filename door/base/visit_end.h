// How a visit ends: by unwinding to main, never by returning to the interrupted routine.
#pragma once

namespace pegola {

// The program's exit status, as the README tables them for the BBS.
namespace exit_status {
constexpr int visit_ended = 0; // however the visit ended but by a failure; --help and --version
constexpr int failure_logged = 1;
constexpr int failure_not_handled = 2; // a failure inside the failure handler or after it
constexpr int line_unusable = 3;       // the drop file or the options name a line the door cannot use
constexpr int bad_command_line = 64;   // sysexits' EX_USAGE
} // namespace exit_status

// Thrown once exit_reason is set; main runs the exit path (again, if it was the exit path that was interrupted).
struct VisitEnded {};

// Thrown by the two ends that bypass the exit path (an empty command line, a carrier lost at start-up)
// and by the exit path's own end; main returns status from the program.
struct ProgramEnds {
    int status = 0;
};

} // namespace pegola
