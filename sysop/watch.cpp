#include "sysop/watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/base/last_resort.h"
#include "door/terminal/console_protocol.h"
#include "door/terminal/console_server.h"
#include "door/terminal/key_decoder.h"
#include "door/terminal/tty_host_terminal.h"
#include "sysop/command_line.h"
#include "sysop/node_console.h"

namespace pegola::sysop {

namespace {

namespace protocol = terminal::console_protocol;
using namespace std::chrono_literals;

// How long a door may take to send its first drawing before the terminal is taken anyway: it answers
// at its next step, which a save on a slow disk may delay.
constexpr auto first_drawing_patience = 3s;

volatile std::sig_atomic_t stop_signal = 0;

void note_stop(int number) { stop_signal = number; }

// SIGTERM, SIGHUP and SIGINT end the watch through the loop, which gives the terminal back; they are
// blocked except inside the wait, so none can fall between a look at the flag and the wait.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&blocked_);
        for (int number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&blocked_, number);
        ::sigprocmask(SIG_BLOCK, &blocked_, &found_mask_);
        struct sigaction on_stop {};
        on_stop.sa_handler = note_stop;
        sigemptyset(&on_stop.sa_mask);
        for (int i = 0; i < 3; ++i) ::sigaction(numbers[i], &on_stop, &found_actions_[i]);
        waiting_mask_ = found_mask_;
        for (int number : numbers) sigdelset(&waiting_mask_, number);
    }
    ~StopSignals()
    {
        for (int i = 0; i < 3; ++i) ::sigaction(numbers[i], &found_actions_[i], nullptr);
        ::sigprocmask(SIG_SETMASK, &found_mask_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    const sigset_t* while_waiting() const { return &waiting_mask_; }

private:
    static constexpr int numbers[3] = {SIGTERM, SIGHUP, SIGINT};
    sigset_t blocked_{};
    sigset_t found_mask_{};
    sigset_t waiting_mask_{};
    struct sigaction found_actions_[3]{};
};

int terminal_rows()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_row;
}

// False when the door has gone. A door that takes nothing (stopped, its buffer full of keys) loses the key
// rather than holding the watcher's terminal.
bool send_key(int fd, std::string_view bytes)
{
    for (;;) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        return sent > 0 || (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

void write_to_terminal(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string hint_for(const std::string& node)
{
    return "node " + node + ": F10 sends the caller back to the BBS, Ctrl-] detaches";
}

// Below the door's 80x25, where there is room: saved and restored around it, so the drawing's cursor
// and colours are as they were.
void draw_hint(const std::string& hint)
{
    if (terminal_rows() <= terminal::screen_rows) return;
    write_to_terminal("\x1b"
                      "7\x1b[26;1H\x1b[0;30;47m" +
                      hint +
                      "\x1b[0m\x1b[K\x1b"
                      "8");
}

void clear_hint()
{
    if (terminal_rows() > terminal::screen_rows) write_to_terminal("\x1b[26;1H\x1b[0m\x1b[2K");
}

enum class Ending { detached, visit_ended, signalled, garbled, terminal_gone };

// Connects, knocking again while the door's queue is full, until the deadline.
NodeConnection attach(const std::filesystem::path& folder, const std::string& node,
                      std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        NodeConnection connection = ask_node(folder, node, protocol::watch_request);
        if (!connection.queue_full || std::chrono::steady_clock::now() >= deadline) return connection;
        ::usleep(50'000);
    }
}

// Waits up to the deadline for the door's first bytes, so that a refusal is said before the terminal is
// taken. What came, possibly nothing; nullopt when the door closed without a word.
std::optional<std::string> first_bytes(int socket, std::chrono::steady_clock::time_point deadline)
{
    std::string bytes;
    while (bytes.size() < protocol::refusal.size()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        pollfd input{socket, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[64];
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Closed: after a refusal, which may be shorter than the bytes waited for, or without a word.
        if (got <= 0) return bytes.empty() ? std::nullopt : std::optional<std::string>(bytes);
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace

int run_watch(const Invocation& invocation)
{
    if (invocation.arguments.size() != 1) {
        say("watch takes one node; usage: pegola-sysop [--folder DIR] watch NODE");
        return sysop_status::bad_command_line;
    }
    const std::string& asked_for = invocation.arguments[0];
    if (!terminal::is_node_name(asked_for)) {
        say("'" + shown(asked_for) + "' is not a node: a number, or pid and digits as who lists it");
        return sysop_status::bad_command_line;
    }
    const std::string node = terminal::node_name(asked_for);
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
        say("watch needs a terminal on standard input and output");
        return sysop_status::failed;
    }
    std::string problem;
    const std::filesystem::path folder = enter_for_sockets(invocation.folder, problem);
    if (!problem.empty()) {
        say(problem);
        return sysop_status::failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + first_drawing_patience;
    NodeConnection connection = attach(folder, node, deadline);
    if (!connection.problem.empty()) {
        say(connection.problem);
        return sysop_status::failed;
    }
    const int socket = connection.socket.get();
    std::optional<std::string> received = first_bytes(socket, deadline);
    if (!received) {
        say("node " + node + "'s visit ended");
        return sysop_status::failed;
    }
    if (const std::string refused = refusal_in(node, *received); !refused.empty()) {
        say(refused);
        return sysop_status::failed;
    }

    const std::string hint = hint_for(node);
    // Said before the terminal is taken, for a terminal without a row below the door's screen.
    if (terminal_rows() <= terminal::screen_rows) say(hint);
    last_resort::install();
    StopSignals signals;
    Ending ending = Ending::detached;
    std::string size_notice;
    {
        terminal::TtyHostTerminal screen(STDIN_FILENO, STDOUT_FILENO);
        std::optional<terminal::ScreenGrid> shown;
        std::string keys;
        for (;;) {
            // A whole drawing or more has come: the newest one is shown, the older ones were overtaken.
            if (received->size() >= protocol::snapshot_size) {
                const std::size_t whole = received->size() / protocol::snapshot_size;
                const std::size_t newest = (whole - 1) * protocol::snapshot_size;
                shown = protocol::grid_of(std::string_view(*received).substr(newest, protocol::snapshot_size));
                if (!shown) {
                    ending = Ending::garbled;
                    break;
                }
                received->erase(0, whole * protocol::snapshot_size);
                screen.present(*shown);
                draw_hint(hint);
            }
            pollfd waits[2] = {{socket, POLLIN, 0}, {screen.key_handle(), POLLIN, 0}};
            // A key begun (ESC, or a sequence in part) is looked at again when the wait for its rest is over;
            // otherwise nothing is looked at until something comes.
            std::optional<timespec> until_rest;
            if (const auto due = screen.keys_rest_due()) {
                const auto left = std::max(std::chrono::nanoseconds(std::chrono::milliseconds(1)),
                                           std::chrono::nanoseconds(*due - std::chrono::steady_clock::now()));
                until_rest = timespec{static_cast<time_t>(left.count() / 1'000'000'000),
                                      static_cast<long>(left.count() % 1'000'000'000)};
            }
            const int ready = ::ppoll(waits, 2, until_rest ? &*until_rest : nullptr, signals.while_waiting());
            if (stop_signal != 0) {
                ending = Ending::signalled;
                break;
            }
            if (ready < 0) {
                // A resize: the drawing is drawn whole again at its new size.
                if (errno == EINTR && shown) {
                    screen.present(*shown);
                    draw_hint(hint);
                }
                continue;
            }
            if (waits[0].revents != 0) {
                char chunk[16384];
                const ssize_t got = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                    ending = Ending::visit_ended;
                    break;
                }
                if (got > 0) received->append(chunk, static_cast<std::size_t>(got));
            }
            if (screen.key_handle() < 0) {
                ending = Ending::terminal_gone;
                break;
            }
            keys.clear();
            screen.collect_keys(keys);
            bool detach = false;
            for (std::size_t at = 0; at < keys.size(); at += keys[at] == '\0' ? 2 : 1) {
                if (keys[at] == detach_key) detach = true;
                else if (keys.compare(at, 2, terminal::door_key(terminal::ScanCode::f10)) == 0 &&
                         !send_key(socket, protocol::sysop_key_request))
                    ending = Ending::visit_ended;
            }
            if (detach || ending == Ending::visit_ended) break;
        }
        clear_hint();
        size_notice = screen.size_notice();
        screen.restore();
    }
    switch (ending) {
    case Ending::detached: say("detached from node " + node + "; the visit goes on"); break;
    case Ending::visit_ended: say("node " + node + "'s visit ended"); break;
    case Ending::signalled: say("stopped by a signal; node " + node + "'s visit goes on"); break;
    case Ending::garbled: say("node " + node + " sent what is not a console drawing"); break;
    case Ending::terminal_gone: say("the terminal went away; node " + node + "'s visit goes on"); break;
    }
    if (!size_notice.empty()) say(size_notice);
    return ending == Ending::garbled || ending == Ending::terminal_gone ? sysop_status::failed : sysop_status::done;
}

} // namespace pegola::sysop
