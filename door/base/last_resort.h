// Terminal settings put back when the program dies where no destructor runs: a fatal signal (a crash, an
// abort) or std::terminate. The table is the one piece of state a signal handler must reach, so it lives
// outside the door state; every owner of a raw terminal also restores it itself on the ordinary ways out.
#pragma once

#include <string_view>

struct termios;

namespace pegola::last_resort {

// What to give back: a terminal's settings; optionally file status flags to put back on a descriptor, and
// up to 31 bytes to write first (a sequence that undoes screen modes).
struct Restore {
    Restore(int fd, const termios& settings) : fd(fd), settings(&settings) {}
    Restore& with_flags(int descriptor, int found_flags)
    {
        flags_fd = descriptor;
        flags = found_flags;
        return *this;
    }
    Restore& with_farewell(int descriptor, std::string_view bytes)
    {
        farewell_fd = descriptor;
        farewell = bytes;
        return *this;
    }

    int fd;
    const termios* settings;
    int flags_fd = -1;
    int flags = -1;
    int farewell_fd = -1;
    std::string_view farewell;
};

// Remembers what to give back; a slot to forget it by, or -1 when the table is full.
int remember(const Restore& restore);
// The owner has restored fd itself.
void forget(int slot);
// On SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and std::terminate: every remembered terminal is given back,
// then the program dies as it would have.
void install();
// What the handlers do, for a test: writes each farewell and restores each remembered terminal.
void restore_all();

} // namespace pegola::last_resort
