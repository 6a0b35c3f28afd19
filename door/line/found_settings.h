// One descriptor's file status flags and terminal settings as the door found them: changed for the visit, put
// back when it ends, and remembered by the last resort meanwhile, so that a crash puts them back too.
#pragma once

#include <memory>

struct termios; // kept out of this header so that <termios.h> macros stay in the .cpp files

namespace pegola::line {

// The open file behind a descriptor the BBS handed over is shared with it: O_NONBLOCK and raw mode are the
// door's for the visit only.
class FoundSettings {
public:
    FoundSettings() = default;
    ~FoundSettings();
    FoundSettings(const FoundSettings&) = delete;
    FoundSettings& operator=(const FoundSettings&) = delete;

    // Sets O_NONBLOCK on fd unless found_flags (read before anything was changed) have it already.
    void make_non_blocking(int fd, int found_flags);
    // Puts the terminal into wanted; false, with errno set, when it refuses. found comes back at put_back.
    bool set_terminal(int fd, const termios& found, const termios& wanted);
    // Gives back what was changed, terminal settings first; then nothing is left to give back.
    void put_back();

private:
    void tell_last_resort();

    int fd_ = -1;
    int found_flags_ = -1; // when O_NONBLOCK was set here
    std::unique_ptr<termios> found_terminal_;
    int last_resort_slot_ = -1;
};

// Every byte passes untouched both ways: no echo, no line editing, no signals from the caller's control keys,
// no translation of CR or LF, all eight bits and so no parity. The speed and the modem settings stay.
termios raw_mode(const termios& found);

} // namespace pegola::line
