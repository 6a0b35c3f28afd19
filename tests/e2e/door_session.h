// A real visit: the built door on one end of a pty pair as COM1, the test as the caller on the other,
// and a second pty as the sysop's terminal. Or, as a Linux BBS of today hosts it: the caller on a TCP
// connection over 127.0.0.1 handed to the door as an inherited descriptor, or on the door's standard
// input and output (a pty).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "tests/support/caller_screen.h"

namespace pegola::e2e {

using namespace std::chrono_literals;

std::filesystem::path built_program(const std::string& name);

// The built program as the unprivileged user runs it. When the tests run as root, a copy made once per
// test program in a folder of the temporary folder that every user may enter: the build folder may lie
// where other users cannot (a clone in /root, or in a folder of mktemp -d). Otherwise the built one.
std::filesystem::path program_for_unprivileged(const std::string& name);
// Why the unprivileged user cannot run the programs and reach the door's folders here (the temporary
// folder itself closed to other users), or empty when it can. A test that runs one says so and skips.
std::string why_unprivileged_cannot_run();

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
// DOOR32.SYS: comm type 0 local, 1 serial, 2 telnet; emulation 0 ASCII, 1 ANSI, 3 RIP.
std::string door32_sys(const std::string& alias, int minutes, int comm_type, const std::string& handle,
                       int emulation = 1, const std::string& real_name = "Real Name", int node = 1);

// DOOR32.SYS as Synchronet writes it: line 4 names it, lines end in LF alone.
std::string synchronet_door32_sys(const std::string& alias, int minutes, int comm_type, const std::string& handle);

// How the caller reaches the door.
enum class Link {
    com1_pty,      // a pty pair named by PEGOLA_COM1
    door32_socket, // a TCP connection the stand-in host accepted, handed over as descriptor door32_handle
    stdio_pty,     // the door's standard input and output are the caller's pty (start it with --stdio)
    host_pty,      // the caller's pty is standard input, output and error, as a host that runs every door
                   // under one pty has it
    connect_back,  // the host listens on 127.0.0.1 and the door, given --connect, connects to it
    passthru,      // as Synchronet: a loopback connection as descriptor door32_handle that carries the caller's
                   // keys with telnet (and the NUL of CR NUL) taken out; /dev/null on 0 and 1, a pipe the
                   // host reads on 2 (sysop_bytes); a hang-up closes the connection and signals nothing
    wwiv_socket,   // as WWIV's default exec mode: a telnet connection whose options the host agreed at login,
                   // handed over as descriptor wwiv_handle; 0-2 on the host daemon's own terminal
    stdio_socket,  // the same connection redirected onto standard input and output (WWIV's STDIO mode with
                   // <&%H >&%H); 2 the sysop's pty
};
// The descriptor number the stand-in host hands the connection over as: above 2, as a BBS does.
constexpr int door32_handle = 7;
// The one WWIV 5.9 names on its DOOR32.SYS line 2.
constexpr int wwiv_handle = 6;

// DOOR32.SYS exactly as WWIV 5.9 writes it: comm type 0 with the socket's handle, the time left in seconds
// on line 9 (480 for 8 minutes), LF line ends.
std::string wwiv_door32_sys(const std::string& alias = "JANE ROE", int seconds = 480, int comm_type = 0,
                            int handle = wwiv_handle);

struct StartOptions {
    std::vector<std::string> arguments;
    // faketime's speed factor for the door's clock; 1 runs it on real time.
    int clock_speed = 1;
    // The address space the door may map (RLIMIT_AS), in bytes; 0 leaves it unlimited.
    std::size_t memory_limit = 0;
    Link link = Link::com1_pty;
    // The caller's terminal: a BBS caller's code page 437, or a UTF-8 terminal emulator (which leaves the
    // cursor where it was on ESC [ 2 J).
    testing::CallerScreen::Encoding caller_encoding = testing::CallerScreen::Encoding::cp437;
    // The host turns every byte of the door's from code page 437 into UTF-8 before the caller gets it, as
    // hosts with an encoding setting of their own do (escape sequences pass, being ASCII).
    bool host_translates_cp437 = false;
    // The caller's terminal answers ESC [ 6 n with where its cursor is.
    bool answers_cursor_query = false;
    // Extra environment for the door.
    std::map<std::string, std::string> environment{};
    // Where the host starts the door; empty: in the door's folder.
    std::filesystem::path working_directory{};
    // As a BBS that runs as a service starts it: standard input /dev/null, standard output and error
    // appended to headless_output in the door's folder; no terminal at all.
    bool headless = false;
    // The umask the door starts with.
    mode_t umask = 022;
    // The door runs as a user without privileges when the tests run as root, as a BBS's own user would.
    bool unprivileged = false;
    // Descriptors the host leaves closed (of 0, 1 and 2), as a careless one does.
    std::vector<int> closed_descriptors{};
    // Descriptors 0-2 are the sysop's pty, but not the door's controlling terminal: a board's daemon's own
    // terminal, which every node it starts inherits (always so with Link::wwiv_socket).
    bool on_daemon_terminal = false;
};
constexpr const char* headless_output = "door-output.txt";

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
    // Waits until the bytes drawn on the sysop's terminal hold text (drawn, if only for a moment).
    bool wait_until_sysop_bytes_have(std::string_view text, std::chrono::milliseconds patience = 20s);
    // Waits until the sysop's terminal shows, or has shown, text in some row.
    bool sysop_sees(std::string_view text, std::chrono::milliseconds patience = 20s);
    // A key as a person types it: after a short breath, so the door is waiting for it. On a telnet link
    // the client's rules apply: CR goes as CR NUL, 0xFF as IAC IAC; all of bytes goes in one packet.
    void caller_types(std::string_view bytes);
    // Bytes as they stand, telnet commands included, after the same breath as a key.
    void caller_sends_as_they_stand(std::string_view bytes);
    // One key whose bytes reach the door in pieces, gap apart, as a busy board or network delivers them; the
    // client's rules as for caller_types.
    void caller_types_apart(const std::vector<std::string>& pieces, std::chrono::milliseconds gap);
    void sysop_types(std::string_view bytes);
    void caller_hangs_up();
    // The caller stops reading the line and sends unit again and again, as fast as the connection takes it,
    // until it has taken nothing for a second (or the patience ran out); the sysop's terminal is still read.
    // Returns the bytes sent.
    std::size_t caller_floods_without_reading(std::string_view unit, std::chrono::milliseconds patience = 20s);
    void signal(int number);

    // The door's exit status, or -1 if it did not end in time (it is then killed).
    int wait_for_exit(std::chrono::milliseconds patience = 30s);
    bool running();

    const testing::CallerScreen& caller_screen() const { return caller_; }
    // What the door sent the caller; on a telnet link, with the protocol taken out; before a host's translation.
    const std::string& line_bytes() const { return line_received_; }
    // On a telnet link, every byte as it came off the connection, protocol included.
    const std::string& wire_bytes() const { return wire_received_; }
    // On a telnet link, the door's commands: each three bytes IAC, WILL/WONT/DO/DONT, option.
    const std::string& negotiation() const { return negotiation_; }
    const std::string& sysop_bytes() const { return sysop_received_; }
    // What both sides show, for the report of a failed case.
    std::string describe() const;
    // The sysop terminal's settings as the door left them.
    bool sysop_terminal_is_canonical() const;
    // The caller's line has the settings it had before the door opened it.
    bool line_settings_as_found() const;
    // The caller's pty (its open file, shared with the door) is blocking again, as it was found.
    bool line_is_blocking() const;
    // Waits until the caller's screen satisfies the condition.
    bool caller_screen_shows(const std::function<bool(const testing::CallerScreen&)>& condition,
                             std::chrono::milliseconds patience = 20s);

private:
    void pump(std::chrono::milliseconds wait);
    void feed_sysop(std::string_view bytes);
    void start_door(const DoorFolder& folder, const StartOptions& options, int line_slave, int handed,
                    const std::string& connect_to);
    // The client's side of telnet: answers the door's commands, returns the data bytes.
    std::string take_telnet(std::string_view bytes);
    void caller_sends(std::string_view bytes);
    // What the caller's client puts on the wire for bytes typed: on a telnet link CR NUL and IAC IAC.
    std::string as_the_client_sends(std::string_view bytes) const;
    void feed_caller(std::string_view data);
    void breathe();
    bool telnet_link() const
    {
        return link_ == Link::door32_socket || link_ == Link::wwiv_socket || link_ == Link::stdio_socket;
    }
    bool wait_until(auto&& condition, std::chrono::milliseconds patience);

    Link link_ = Link::com1_pty;
    bool host_translates_cp437_ = false;
    bool answers_cursor_query_ = false;
    int line_master_ = -1; // the caller's end: a pty master, or the client's socket
    bool caller_reads_ = true;
    int sysop_master_ = -1;
    int error_pipe_ = -1;       // passthru: the host's end of the door's standard error
    int error_pipe_write_ = -1; // ... and the door's, until it is started
    int sysop_slave_ = -1;
    int line_slave_keepalive_ = -1;
    termios line_settings_found_{};
    pid_t pid_ = -1;
    int status_ = -1;
    std::string line_received_;
    std::string wire_received_;
    std::string negotiation_;
    enum class TelnetState { data, iac, command, subnegotiation, subnegotiation_iac } telnet_state_ = TelnetState::data;
    unsigned char telnet_command_ = 0;
    std::string subnegotiation_;
    std::set<int> answered_;       // the door's commands the client has answered, so that it never loops
    std::string pending_query_;    // the start of an ESC [ 6 n cut by a read
    std::size_t line_mark_ = 0;    // where the door's answer to the last key begins
    std::string caller_rows_seen_; // every row as it stood after each piece of output since the last key
    std::string sysop_received_;
    testing::CallerScreen caller_;
    // The sysop's terminal emulator (UTF-8, an erase that leaves the cursor) read back into code page 437 cells.
    testing::CallerScreen sysop_{{.encoding = testing::CallerScreen::Encoding::utf8, .clear_homes_cursor = false}};
    std::string sysop_rows_seen_; // every row each time it changed, as it stood before each control sequence
    std::vector<std::string> sysop_rows_last_ = std::vector<std::string>(25);
};

// Title, statistics and into the menu, for a colour caller, new or known.
void reach_menu(DoorSession& door);

// Today as the door writes dates, MM-DD-YYYY.
std::string today();
// One record of the player or champion file as the door writes it.
std::string quoted(const std::string& name, const std::string& date, const std::string& account);

} // namespace pegola::e2e
