// Terminal settings and descriptor flags put back when the program dies where no destructor runs: a fatal
// signal (a crash, an abort) or std::terminate. The table is the one piece of state a signal handler must
// reach, so it lives outside the door state; every owner of a raw terminal or a non-blocking descriptor also
// puts it back itself on the ordinary ways out.
#pragma once

#include <string_view>

struct termios;

namespace pegola::last_resort {

// What to give back, each part on its own descriptor: a terminal's settings, file status flags (O_NONBLOCK
// taken off a file shared with the BBS), and up to 31 bytes to write first (a sequence that undoes screen
// modes); or a file to remove (a socket the door serves, its path up to 107 bytes). A part left out is not
// touched.
struct Restore {
    Restore() = default;
    Restore(int descriptor, const termios& found) { with_settings(descriptor, found); }
    Restore& with_settings(int descriptor, const termios& found)
    {
        settings_fd = descriptor;
        settings = &found;
        return *this;
    }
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

    Restore& with_removal(std::string_view file_path)
    {
        removal = file_path;
        return *this;
    }

    int settings_fd = -1;
    const termios* settings = nullptr;
    int flags_fd = -1;
    int flags = -1;
    int farewell_fd = -1;
    std::string_view farewell;
    std::string_view removal;
};

// Remembers what to give back; a slot to forget it by, or -1 when the table is full.
int remember(const Restore& restore);
// The owner has given it back itself.
void forget(int slot);
// On a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), a timer or a resource limit (SIGALRM,
// SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF) and std::terminate: everything remembered is given back, then the
// program dies as it would have.
void install();
// What the handlers do, for a test: writes each farewell, then puts back each terminal's settings and each
// descriptor's flags, and removes each file.
void restore_all();

} // namespace pegola::last_resort
