// How a visit ends: by unwinding to main, never by returning to the interrupted routine.
#pragma once

namespace pegola {

// Thrown once exit_reason is set; main runs the exit path (again, if it was the exit path that was interrupted).
struct VisitEnded {};

// Thrown by the two ends that bypass the exit path (an empty command line, a carrier lost at start-up)
// and by the exit path's own end; main returns status from the program.
struct ProgramEnds {
    int status = 0;
};

} // namespace pegola
