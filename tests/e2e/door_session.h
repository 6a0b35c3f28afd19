// A real visit: the built door on one end of a pty pair as COM1, the test as the caller on the other,
// and a second pty as the sysop's terminal.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "tests/support/caller_screen.h"

namespace pegola::e2e {

using namespace std::chrono_literals;

std::filesystem::path built_program(const std::string& name);

// A fresh folder set up as a sysop would: setup's answers, a drop file, the instructions.
class DoorFolder {
public:
    DoorFolder();
    ~DoorFolder();
    DoorFolder(const DoorFolder&) = delete;
    DoorFolder& operator=(const DoorFolder&) = delete;

    // Runs the real pegola-setup with these answers (choice 1..5, then the eight questions).
    void run_setup(const std::vector<std::string>& answers);
    void write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;
    bool has(const std::string& name) const;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Drop files of the five packages for a caller on a port ("0" for a local caller).
std::string door_sys(const std::string& name, int minutes, int port, const std::string& graphics = "GR");
std::string callinfo_bbs(const std::string& name, int minutes, int port, const std::string& graphics = "COLOR");
std::string sfdoors_dat(const std::string& name, int minutes, int port, bool ansi = true);
std::string dorinfo_def(const std::string& first, const std::string& last, int minutes, int port, bool ansi = true);
std::string pcboard_sys(const std::string& name, int minutes, int port, bool ansi = true);

struct StartOptions {
    std::vector<std::string> arguments;
    // faketime's speed factor for the door's clock; 1 runs it on real time.
    int clock_speed = 1;
    // The address space the door may map (RLIMIT_AS), in bytes; 0 leaves it unlimited.
    std::size_t memory_limit = 0;
};

class DoorSession {
public:
    DoorSession(const DoorFolder& folder, const StartOptions& options);
    ~DoorSession();
    DoorSession(const DoorSession&) = delete;
    DoorSession& operator=(const DoorSession&) = delete;

    // Waits until the caller's screen shows, or has shown since the caller last typed, text in some row.
    bool caller_sees(std::string_view text, std::chrono::milliseconds patience = 20s);
    // Waits until the door has sent bytes since the caller last typed.
    bool line_carries(std::string_view bytes, std::chrono::milliseconds patience = 20s);
    // Waits until the door has sent bytes at any time in the visit.
    bool line_has_carried(std::string_view bytes, std::chrono::milliseconds patience = 20s);
    // Waits until the sysop's terminal shows, or has shown, text in some row.
    bool sysop_sees(std::string_view text, std::chrono::milliseconds patience = 20s);
    // A key as a person types it: after a short breath, so the door is waiting for it.
    void caller_types(std::string_view bytes);
    void sysop_types(std::string_view bytes);
    void caller_hangs_up();
    void signal(int number);

    // The door's exit status, or -1 if it did not end in time (it is then killed).
    int wait_for_exit(std::chrono::milliseconds patience = 30s);
    bool running();

    const testing::CallerScreen& caller_screen() const { return caller_; }
    const std::string& line_bytes() const { return line_received_; }
    const std::string& sysop_bytes() const { return sysop_received_; }
    // What both sides show, for the report of a failed case.
    std::string describe() const;
    // The sysop terminal's settings as the door left them.
    bool sysop_terminal_is_canonical() const;
    // The caller's line has the settings it had before the door opened it.
    bool line_settings_as_found() const;

private:
    void pump(std::chrono::milliseconds wait);
    void breathe();
    bool wait_until(auto&& condition, std::chrono::milliseconds patience);

    int line_master_ = -1;
    int sysop_master_ = -1;
    int sysop_slave_ = -1;
    int line_slave_keepalive_ = -1;
    termios line_settings_found_{};
    pid_t pid_ = -1;
    int status_ = -1;
    std::string line_received_;
    std::size_t line_mark_ = 0;    // where the door's answer to the last key begins
    std::string caller_rows_seen_; // every row as it stood after each piece of output since the last key
    std::string sysop_received_;
    testing::CallerScreen caller_;
    // The sysop's terminal emulator (UTF-8, an erase that leaves the cursor) read back into code page 437 cells.
    testing::CallerScreen sysop_{{.encoding = testing::CallerScreen::Encoding::utf8, .clear_homes_cursor = false}};
    std::string sysop_rows_seen_; // every row as it stood after each piece of output
};

} // namespace pegola::e2e
