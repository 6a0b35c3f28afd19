/*
 * Shows this node's screen to local processes over a Unix socket, without ever waiting for one of
 * them. serve sets up the socket and an epoll set; the door then sleeps on the handle from
 * key_handle, and collect_keys takes in peers and their requests and adds a watcher's key to the
 * door's own. present passes each screen to the own terminal and to the watchers. A connection
 * that fails is only closed where that is noticed; drop_closed takes it off the list once no loop
 * is walking it.
 */
#include "door/terminal/console_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/local_socket.h"
#include "door/base/last_resort.h"

namespace pegola::terminal {

namespace {

namespace protocol = console_protocol;

// How many peers may queue up between two calls of collect_keys.
constexpr int listen_backlog = 8;

bool all_digits(std::string_view text)
{
    // all_of holds for an empty range, so empty text has to be refused separately.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string system_message(int error) { return std::strerror(error); }

void send_once(int fd, std::string_view bytes)
{
    // A single try: a peer that cannot take the bytes now misses them. MSG_NOSIGNAL keeps a peer
    // that has gone from ending the door with SIGPIPE.
    [[maybe_unused]] auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

std::string console_socket_name(std::string_view node)
{
    // Node 5 gives PEGOLA-node5.sock, while pid1234 goes in as it stands and gives
    // PEGOLA-pid1234.sock.
    const bool number = all_digits(node);
    return "PEGOLA-" + std::string(number ? "node" : "") + std::string(node) + ".sock";
}

std::optional<std::string> node_of_socket_name(std::string_view name)
{
    constexpr std::string_view prefix = "PEGOLA-", suffix = ".sock";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    // The prefix holds no dot, so it cannot overlap the suffix and the subtraction cannot fall
    // below zero.
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // "node" was put in front of the number by console_socket_name and comes off again; "pid" is
    // part of the name and stays.
    if (name.starts_with("node") && all_digits(name.substr(4))) name.remove_prefix(4);
    else if (!name.starts_with("pid")) return std::nullopt;
    if (!is_node_name(name)) return std::nullopt;
    return std::string(name);
}

bool is_node_name(std::string_view node)
{
    // One to nine digits, alone or after "pid"; a bare "pid" fails because its letters remain. As
    // serve builds a file name from this, a slash or a dot must not pass.
    if (node.size() > 3 && node.substr(0, 3) == "pid") node.remove_prefix(3);
    return node.size() <= 9 && all_digits(node);
}

// Gives empty text when the console is served, else the reason why not. The new socket and epoll
// set are held in locals and moved to the members at the end, so a failure on the way leaves the
// server stopped.
std::string ConsoleServer::serve(const std::filesystem::path& folder, const std::string& node,
                                 std::function<protocol::NodeSummary()> summary)
{
    stop();
    if (!is_node_name(node)) return "no console served: '" + node + "' is not a node's name";
    const std::filesystem::path path = folder / console_socket_name(node);
    const std::string not_served = "node " + node + "'s console is not served: ";
    const std::optional<sockaddr_un> address = core::local_address(path);
    if (!address) return not_served + path.string() + " is too long a path for a socket";

    struct stat found {};
    // lstat looks at a symbolic link itself, which is then refused as no socket instead of being
    // followed.
    if (::lstat(address->sun_path, &found) == 0) {
        if (!S_ISSOCK(found.st_mode)) return not_served + path.string() + " is there and is not a socket";
        // The errno of this attempt is judged below, so no call that could change it may come
        // between.
        core::Descriptor probe = core::connect_local(path);
        if (probe.is_open()) return not_served + "another door answers on " + path.string();
        if (errno != ECONNREFUSED) return not_served + path.string() + ": " + system_message(errno);
        // Nobody listens: the door that made it was killed before it could remove it.
        if (::unlink(address->sun_path) != 0 && errno != ENOENT)
            return not_served + "cannot replace " + path.string() + ": " + system_message(errno);
    }

    core::Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.is_open()) return not_served + system_message(errno);
    // The socket file gets its mode from the umask at bind; nobody can connect before listen, so setting
    // the umask around bind leaves no moment at which the socket is open to others.
    const mode_t umask_found = ::umask(0177);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    // Kept at once, before later calls can overwrite errno.
    const int bind_error = errno;
    ::umask(umask_found);
    if (bound != 0) return not_served + path.string() + ": " + system_message(bind_error);
    // The second lstat fetches the inode and device of the file just bound, by which stop later
    // knows it again.
    if (::listen(listener.get(), listen_backlog) != 0 || ::lstat(address->sun_path, &found) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        return not_served + path.string() + ": " + system_message(error);
    }
    core::Descriptor poller(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.fd = listener.get();
    // Without the epoll set collect_keys would not learn of any peer, so the socket file is taken
    // away again.
    if (!poller.is_open() || ::epoll_ctl(poller.get(), EPOLL_CTL_ADD, listener.get(), &listening) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        return not_served + system_message(error);
    }

    socket_path_ = address->sun_path;
    // A door that dies of a fault takes its socket with it, as on its ordinary ways out.
    last_resort_slot_ = last_resort::remember(last_resort::Restore().with_removal(socket_path_));
    socket_inode_ = found.st_ino;
    socket_device_ = found.st_dev;
    node_ = node;
    summary_ = std::move(summary);
    listener_ = std::move(listener);
    poller_ = std::move(poller);
    // Makes the next key_handle add the own terminal's handle to this new epoll set.
    own_key_handle_ = -1;
    return {};
}

void ConsoleServer::stop() noexcept
{
    // A repeated call does nothing, and a server that never served has no path to look at.
    if (!listener_.is_open()) return;
    // The last drawing (the closing lines) goes to whoever can take it now; nobody is waited for.
    for (Connection& connection : connections_)
        if (connection.socket.is_open()) push(connection);
    connections_.clear();
    listener_.close();
    poller_.close();
    last_resort::forget(last_resort_slot_);
    last_resort_slot_ = -1;
    own_key_handle_ = -1;
    // Only the socket this door made: one that replaced it meanwhile belongs to another door.
    struct stat found {};
    // Both are compared because inode numbers repeat from one file system to another.
    if (::lstat(socket_path_.c_str(), &found) == 0 && found.st_ino == socket_inode_ && found.st_dev == socket_device_)
        ::unlink(socket_path_.c_str());
}

std::size_t ConsoleServer::watcher_count() const
{
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), [](const Connection& c) {
        return c.watching && c.socket.is_open();
    }));
}

void ConsoleServer::report(const std::string& text) const
{
    // The handler gets the bare text; only the line for standard error has the prefix and a line
    // end.
    if (say) {
        say(text);
        return;
    }
    const std::string line = "pegola: " + text + "\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void ConsoleServer::present(const ScreenGrid& grid)
{
    // The own terminal comes first and is drawn whether or not anybody watches.
    own_terminal_->present(grid);
    if (!serving()) return;
    // Most of the time nobody watches: the screen is then neither compared nor copied after every key, and a
    // watcher who comes gets the whole screen at the next present, the door's next wait.
    if (watcher_count() == 0) {
        // latest_ falls behind from here on; clearing this keeps take_line from sending the old
        // screen to a watcher who comes before the next present.
        presented_ = false;
        return;
    }
    if (presented_ && grid == latest_) return;
    latest_ = grid;
    presented_ = true;
    for (Connection& connection : connections_)
        if (connection.watching && connection.socket.is_open()) queue_snapshot(connection);
    // Not inside the loop, as push may close sockets while the list is being walked.
    drop_closed();
}

void ConsoleServer::queue_snapshot(Connection& connection)
{
    // One drawing waits at most; a watcher that takes nothing meanwhile gets the newest one when it does.
    if (!connection.queue.empty()) {
        // The drawing under way has to be finished: the stream has only the fixed size to tell
        // where the next one starts.
        connection.behind = true;
        return;
    }
    connection.queue = protocol::snapshot_of(latest_);
    push(connection);
}

void ConsoleServer::push(Connection& connection)
{
    while (!connection.queue.empty()) {
        const ssize_t sent = ::send(connection.socket.get(), connection.queue.data(), connection.queue.size(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.queue.erase(0, static_cast<std::size_t>(sent));
            // If screens 1, 2 and 3 are presented while 1 is stuck, push finishes 1 and goes
            // straight to 3.
            if (connection.queue.empty() && connection.behind) {
                connection.behind = false;
                connection.queue = protocol::snapshot_of(latest_);
            }
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // What is left stays queued; epoll reports when there is room, and serve_connection
            // pushes again.
            watch_for_room(connection, true);
            return;
        }
        // The watcher went away, in the middle of a drawing or not.
        connection.socket.close();
        return;
    }
    // With the queue empty, a socket still watched for room would be ready nearly all the time and
    // end each of the door's waits at once.
    watch_for_room(connection, false);
}

void ConsoleServer::watch_for_room(Connection& connection, bool wanted)
{
    // waits_for_room follows the epoll set only when the change succeeds, so a failed one is tried
    // again at the next push.
    if (connection.waits_for_room == wanted || !connection.socket.is_open()) return;
    epoll_event event{};
    event.events = EPOLLIN | (wanted ? EPOLLOUT : 0u);
    event.data.fd = connection.socket.get();
    if (::epoll_ctl(poller_.get(), EPOLL_CTL_MOD, connection.socket.get(), &event) == 0)
        connection.waits_for_room = wanted;
}

void ConsoleServer::collect_keys(std::string& keys)
{
    own_terminal_->collect_keys(keys);
    if (!serving()) return;
    // Room for every connection, the listener and the own terminal's handle.
    epoll_event events[most_console_connections + 2];
    // The timeout of 0 only picks up what is ready; the waiting is done on the handle from
    // key_handle.
    const int ready = ::epoll_wait(poller_.get(), events, static_cast<int>(std::size(events)), 0);
    for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener_.get()) {
            accept_peers();
            continue;
        }
        // Looked up afresh each time, as accept_peers may have added connections in this round. A
        // descriptor that matches none is the own terminal's, read above, or one closed earlier in
        // the round.
        auto connection = std::find_if(connections_.begin(), connections_.end(),
                                       [fd](const Connection& c) { return c.socket.get() == fd; });
        if (connection != connections_.end()) serve_connection(*connection);
    }
    drop_closed();
    if (sysop_key_) {
        sysop_key_ = false;
        // The length has to be given: the key is two bytes and the first is zero, at which a plain
        // literal would end.
        keys += std::string("\0\x44", 2);
    }
}

void ConsoleServer::accept_peers()
{
    for (;;) {
        core::Descriptor peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!peer.is_open()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // EAGAIN: all taken. Out of descriptors: the peer waits in the backlog; the listener is looked
            // at again only once a connection has closed, so that it cannot keep the door awake meanwhile.
            if (errno != EAGAIN && errno != EWOULDBLOCK) pause_listening(errno);
            return;
        }
        ucred peer_user{};
        socklen_t size = sizeof peer_user;
        // The kernel recorded these when the peer connected, so they do not depend on anything the
        // peer sends.
        const bool known = ::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &peer_user, &size) == 0;
        if (!known || (peer_user.uid != ::geteuid() && peer_user.uid != 0)) {
            send_once(peer.get(), protocol::refusal);
            report("refused a connection to node " + node_ + "'s console from " +
                   (known ? "user " + std::to_string(peer_user.uid) + " (process " + std::to_string(peer_user.pid) + ")"
                          : "a peer whose user cannot be told") +
                   ": only the door's own user (" + std::to_string(::geteuid()) + ") and root may attach");
            continue;
        }
        // This limit is also what keeps the event array in collect_keys large enough. A connection
        // closed in this round counts until drop_closed has run.
        if (connections_.size() >= most_console_connections) {
            send_once(peer.get(), protocol::refusal);
            report("refused a connection to node " + node_ + "'s console: " + std::to_string(most_console_connections) +
                   " are attached already");
            continue;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = peer.get();
        if (::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, peer.get(), &event) != 0) continue;
        Connection connection;
        // The descriptor keeps its number when it is moved, so the epoll entry made above still
        // leads to this connection.
        connection.socket = std::move(peer);
        connections_.push_back(std::move(connection));
        // Its request has usually come with it.
        serve_connection(connections_.back());
    }
}

void ConsoleServer::pause_listening(int error)
{
    if (listening_paused_) return;
    ::epoll_ctl(poller_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
    // drop_closed looks at this to put the listener back into the epoll set.
    listening_paused_ = true;
    report("node " + node_ + "'s console takes no more connections for now: " + system_message(error));
}

void ConsoleServer::serve_connection(Connection& connection)
{
    // Eight reads of 512 bytes make at most 4096 a call; the rest stays in the socket, and epoll
    // reports it again at the next look.
    char bytes[512];
    // Bounded, so that a peer that floods cannot keep the door here.
    for (int reads = 0; reads < 8 && connection.socket.is_open(); ++reads) {
        const ssize_t got = ::recv(connection.socket.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A result of 0 means the peer has finished sending; that closes the connection just as an
        // error does, even for a watcher that could still receive.
        if (got <= 0) {
            connection.socket.close();
            return;
        }
        // One read may bring part of a request or several, so bytes gather until a line end.
        // take_line may close the socket, and the lines after that are dropped.
        for (ssize_t i = 0; i < got && connection.socket.is_open(); ++i) {
            const char byte = bytes[i];
            // A line longer than any request is none: its head is kept, and it matches nothing.
            if (connection.request.size() < protocol::longest_request) connection.request += byte;
            if (byte != '\n') continue;
            // With 16 bytes held, the line end is not added either, so such a line cannot equal a
            // request, each of which ends in one.
            const std::string line = std::move(connection.request);
            connection.request.clear();
            take_line(connection, line);
        }
    }
    // Room reported by epoll is served here too: there is nothing to read then, and push goes on
    // with the queue.
    if (connection.socket.is_open()) push(connection);
}

void ConsoleServer::take_line(Connection& connection, std::string_view line)
{
    if (connection.watching) {
        // Only noted here; collect_keys turns it into a key once the round is over, so two
        // requests in one round give one key.
        if (line == protocol::sysop_key_request) sysop_key_ = true;
        return;
    }
    if (line == protocol::watch_request) {
        connection.watching = true;
        // Otherwise latest_ is empty or out of date, and the watcher gets its first screen from
        // the next present.
        if (presented_) queue_snapshot(connection);
    } else if (line == protocol::who_request && summary_) {
        // Made up at the moment of asking. Without a summary function the request ends in the
        // branch below, closed unanswered.
        send_once(connection.socket.get(), protocol::summary_line(summary_()));
        connection.socket.close();
    } else {
        connection.socket.close();
    }
}

void ConsoleServer::drop_closed()
{
    const auto before = connections_.size();
    std::erase_if(connections_, [](const Connection& c) { return !c.socket.is_open(); });
    // Only a connection that has gone gives a reason to try again, since its descriptor is free
    // now.
    if (listening_paused_ && connections_.size() < before) {
        epoll_event listening{};
        listening.events = EPOLLIN;
        listening.data.fd = listener_.get();
        // If this fails, the pause stands until another connection goes.
        if (::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, listener_.get(), &listening) == 0) listening_paused_ = false;
    }
}

int ConsoleServer::key_handle() const
{
    const int own = own_terminal_->key_handle();
    if (!serving()) return own;
    // The own terminal's handle may change or be absent (below 0), so the epoll set is brought up
    // to date at each call. A handle that could not be added is kept as -1 and tried again next
    // time.
    if (own != own_key_handle_) {
        if (own_key_handle_ >= 0) ::epoll_ctl(poller_.get(), EPOLL_CTL_DEL, own_key_handle_, nullptr);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = own;
        own_key_handle_ = own >= 0 && ::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, own, &event) == 0 ? own : -1;
    }
    // An epoll descriptor is itself readable when a member is ready, so one wait covers the door's
    // own keys, new peers and requests.
    return poller_.get();
}

} // namespace pegola::terminal
