// The sysop's console served on a Unix socket in the door's folder, named by the node: pegola-sysop
// watches the visit live, sends F10, and lists who is in the door. It stands in front of the door's own
// terminal, so whatever is drawn there is drawn for every watcher, and a watcher's F10 is a local F10.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/descriptor.h"
#include "door/terminal/console_protocol.h"
#include "door/terminal/host_terminal.h"
#include "door/terminal/screen_grid.h"

namespace pegola::terminal {

// The node's socket in the door's folder: PEGOLA-node3.sock, PEGOLA-pid4711.sock; node 03 is node 3's.
std::string console_socket_name(std::string_view node);
// The node a socket's file name names, as node_name writes it; nullopt when it is no console's name.
std::optional<std::string> node_of_socket_name(std::string_view name);
// A node as a socket's name carries it: 1 to 9 digits, or "pid" and the door's process id.
bool is_node_name(std::string_view node);
// A node's one form, its digits without the zeros in front: a drop file's "03" and the sysop's "3" are one
// node. Only for a node's name.
std::string node_name(std::string_view node);

// At most this many live connections at once; one more is told the console is busy and closed.
constexpr std::size_t most_console_connections = 16;
// A connection that has not said what it wants within this is closed: pegola-sysop says it at once.
constexpr std::chrono::milliseconds request_patience{2000};
// Connections taken from the queue at one look, so that a flood of them waits its turn behind the caller.
constexpr int accepts_per_look = 4;
// What a watcher may send in a second (its F10 takes four bytes); past it, it is not read until the
// second is over, so that one that floods costs the door a read a second.
constexpr std::size_t watcher_bytes_per_second = 1024;
// One refusal is said at once; those that follow within this are counted and said with the next.
constexpr std::chrono::seconds refusal_report_interval{10};

class ConsoleServer final : public HostView {
public:
    explicit ConsoleServer(HostView& own_terminal) : own_terminal_(&own_terminal) {}
    ~ConsoleServer() override { stop(); }
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // Serves the console as node, in folder, with mode 0600 whatever the umask; summary answers "who".
    // A socket of that name that nobody answers (left by a door that was killed) is replaced; a live one,
    // or a file of another kind, is left alone. Empty when serving, else a sentence saying why not.
    std::string serve(const std::filesystem::path& folder, const std::string& node,
                      std::function<console_protocol::NodeSummary()> summary);
    // The door's own terminal, once it is known.
    void show_on(HostView& own_terminal) { own_terminal_ = &own_terminal; }
    // Closes every connection and removes the socket; later calls are harmless.
    void stop() noexcept;
    bool serving() const { return listener_.is_open(); }
    std::size_t watcher_count() const;

    // Where a refused peer and the like are said, as they happen; standard error unless set.
    std::function<void(const std::string&)> say;
    void report(const std::string& text) const;

    void present(const ScreenGrid& grid) override;
    void collect_keys(std::string& keys) override;
    // While serving, one descriptor for the door's poll(): readable when a peer connects, a watcher sends,
    // a watcher's held output can move on, or a key arrives on the door's own terminal.
    int key_handle() const override;
    std::optional<std::chrono::steady_clock::time_point> keys_rest_due() const override
    {
        return own_terminal_->keys_rest_due();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        core::Descriptor socket;
        bool watching = false;
        std::string request; // what came of the current line
        std::string queue;   // what is not written yet
        bool behind = false; // the console changed while the queue was still full
        bool waits_for_room = false;
        Clock::time_point accepted;
        Clock::time_point second_began; // of the watcher's sending, for its bound
        std::size_t sent_this_second = 0;
        bool muted = false; // sent its second's worth: not read until the second is over
    };

    void accept_peers();
    void refuse(core::Descriptor& peer, std::string_view answer, const std::string& why);
    void serve_connection(Connection& connection);
    void take_line(Connection& connection, std::string_view line);
    void queue_snapshot(Connection& connection);
    void push(Connection& connection);
    void watch_for_room(Connection& connection, bool wanted);
    void update_events(Connection& connection);
    void pause_listening(int error);
    std::size_t live_connections();
    void look_at_the_time();
    void set_timer();
    void drop_closed();

    HostView* own_terminal_;
    std::string socket_path_; // as bound: the folder's path, or one relative to the working directory
    ino_t socket_inode_ = 0;
    dev_t socket_device_ = 0;
    std::string node_;
    std::function<console_protocol::NodeSummary()> summary_;
    core::Descriptor listener_;
    core::Descriptor poller_; // an epoll instance over the listener, the connections, the timer and the own terminal
    core::Descriptor timer_;  // set only while a connection waits for its request or a watcher is muted
    std::optional<Clock::time_point> timer_set_for_;
    mutable int own_key_handle_ = -1;
    bool listening_paused_ = false;
    int last_resort_slot_ = -1;
    std::vector<Connection> connections_;
    // The screen as last sent to watchers: made when the first one comes, as most doors are never watched
    // and every headless door would otherwise carry a page of its copy.
    std::unique_ptr<ScreenGrid> latest_;
    bool presented_ = false;
    bool sysop_key_ = false;
    Clock::time_point refusal_said_;
    bool refusal_said_once_ = false;
    std::size_t refusals_unsaid_ = 0;
};

} // namespace pegola::terminal
