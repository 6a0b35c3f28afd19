#include "door/base/last_resort.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace pegola::last_resort {

namespace {

struct Slot {
    std::atomic<bool> used{false};
    int settings_fd = -1;
    termios settings{};
    int flags_fd = -1;
    int flags = -1;
    int farewell_fd = -1;
    std::array<char, 32> farewell{};
    std::size_t farewell_size = 0;
    std::array<char, 108> removal{}; // a path, ended by a zero byte; empty for none
};

// The sysop's terminal and the caller's line, or both sides of the caller's stream: a few are all a visit holds.
std::array<Slot, 8> slots;

// The faults, and the signals besides the door's own hang-up and end signals whose default is to end the
// process (a timer or a resource limit the host set).
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP,
                                 SIGSYS,  SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Only async-signal-safe calls in the handlers: write, tcsetattr, fcntl, unlink, signal, raise, abort.
void on_fatal_signal(int signal_number)
{
    restore_all();
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

[[noreturn]] void on_terminate()
{
    restore_all();
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace

int remember(const Restore& restore)
{
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        if (slot.used.load()) continue;
        slot.settings_fd = restore.settings != nullptr ? restore.settings_fd : -1;
        if (restore.settings != nullptr) slot.settings = *restore.settings;
        slot.flags_fd = restore.flags_fd;
        slot.flags = restore.flags;
        slot.farewell_fd = restore.farewell_fd;
        slot.farewell_size = std::min(restore.farewell.size(), slot.farewell.size() - 1);
        if (slot.farewell_size > 0) std::memcpy(slot.farewell.data(), restore.farewell.data(), slot.farewell_size);
        // A path that does not fit is not cut: a cut one could name another file.
        slot.removal.fill('\0');
        if (!restore.removal.empty() && restore.removal.size() < slot.removal.size())
            std::memcpy(slot.removal.data(), restore.removal.data(), restore.removal.size());
        slot.used.store(true);
        return static_cast<int>(i);
    }
    return -1;
}

void forget(int slot)
{
    if (slot >= 0 && static_cast<std::size_t>(slot) < slots.size())
        slots[static_cast<std::size_t>(slot)].used.store(false);
}

void restore_all()
{
    for (Slot& slot : slots) {
        if (!slot.used.load()) continue;
        // The farewell first, while the terminal still passes bytes as they are.
        if (slot.farewell_fd >= 0 && slot.farewell_size > 0) [[maybe_unused]]
            auto written = ::write(slot.farewell_fd, slot.farewell.data(), slot.farewell_size);
        if (slot.settings_fd >= 0) ::tcsetattr(slot.settings_fd, TCSANOW, &slot.settings);
        if (slot.flags_fd >= 0 && slot.flags >= 0) ::fcntl(slot.flags_fd, F_SETFL, slot.flags);
        if (slot.removal[0] != '\0') ::unlink(slot.removal.data());
    }
}

void install()
{
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal_number : fatal_signals) ::sigaction(signal_number, &action, nullptr);
    std::set_terminate(on_terminate);
}

} // namespace pegola::last_resort
