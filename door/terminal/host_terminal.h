// The door's own terminal, where the sysop watches: draws the grid and delivers local keys.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "door/terminal/screen_grid.h"

namespace pegola::terminal {

// What the local console needs from the terminal it is shown on. A console without a terminal
// (started with no tty, as in CI or tests) uses NoHostTerminal: the grid still runs, nothing is drawn.
class HostView {
public:
    virtual ~HostView() = default;
    // Brings the terminal up to date with the grid, in one write.
    virtual void present(const ScreenGrid& grid) = 0;
    // Reads the keys that have arrived, without waiting, and appends them as door keys: a byte, or
    // byte 0 followed by the PC scan code for a key without a character.
    virtual void collect_keys(std::string& keys) = 0;
    // A descriptor that becomes readable when a key arrives, for poll(); -1 if none.
    virtual int key_handle() const = 0;
    // When keys must be collected again though nothing arrives: the wait for the rest of a sequence that came
    // in part ends then. None when nothing waits.
    virtual std::optional<std::chrono::steady_clock::time_point> keys_rest_due() const { return std::nullopt; }
};

class NoHostTerminal final : public HostView {
public:
    void present(const ScreenGrid&) override {}
    void collect_keys(std::string&) override {}
    int key_handle() const override { return -1; }
};

} // namespace pegola::terminal
