// Descriptors 0 to 2 as the host left them. One left closed would be taken by the next descriptor the door
// makes (the hang-up's wake pipe, a file it opens), which would then be read as the caller's keys or written
// to as the door's output and reports.
#pragma once

namespace pegola::control {

// Opens each of descriptors 0 to 2 that is not open on /dev/null, for reading and writing; before anything else.
void open_missing_standard_descriptors();

// Whether standard input and output are a terminal the door may draw the sysop's console on: its own, the
// door's process group in the foreground there (as a shell's job, or a pty a board made for it), not the
// terminal of a board's daemon that every node inherits (its descriptors 0 to 2, shared by every node).
bool standard_streams_are_doors_own_terminal();

} // namespace pegola::control
