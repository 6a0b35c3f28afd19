#include "door/terminal/console_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "core/local_socket.h"
#include "door/base/last_resort.h"
#include "door/terminal/key_decoder.h"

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
    const bool number = all_digits(node);
    return "PEGOLA-" + std::string(number ? "node" : "") + (is_node_name(node) ? node_name(node) : std::string(node)) +
           ".sock";
}

std::string node_name(std::string_view node)
{
    const bool pid = node.starts_with("pid");
    std::string_view digits = pid ? node.substr(3) : node;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return (pid ? "pid" : "") + std::string(digits);
}

std::optional<std::string> node_of_socket_name(std::string_view name)
{
    constexpr std::string_view prefix = "PEGOLA-", suffix = ".sock";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (name.starts_with("node") && all_digits(name.substr(4))) name.remove_prefix(4);
    else if (!name.starts_with("pid")) return std::nullopt;
    // Only the one form: a name with zeros in front is no door's of today, and the node it would be listed
    // as is reached at another socket.
    if (!is_node_name(name) || node_name(name) != name) return std::nullopt;
    return std::string(name);
}

bool is_node_name(std::string_view node)
{
    // One to nine digits, alone or after "pid"; a bare "pid" fails because its letters remain. As
    // serve builds a file name from this, a slash or a dot must not pass.
    if (node.size() > 3 && node.substr(0, 3) == "pid") node.remove_prefix(3);
    return node.size() <= 9 && all_digits(node);
}

std::string ConsoleServer::serve(const std::filesystem::path& folder, const std::string& given_node,
                                 std::function<protocol::NodeSummary()> summary)
{
    stop();
    if (!is_node_name(given_node)) return "no console served: '" + given_node + "' is not a node's name";
    const std::string node = node_name(given_node);
    const std::filesystem::path path = folder / console_socket_name(node);
    const std::string not_served = "node " + node + "'s console is not served: ";
    const std::optional<sockaddr_un> address = core::local_address(path);
    if (!address) return not_served + path.string() + " is too long a path for a socket";

    struct stat found {};
    if (::lstat(address->sun_path, &found) == 0) {
        if (!S_ISSOCK(found.st_mode)) return not_served + path.string() + " is there and is not a socket";
        core::Descriptor probe = core::connect_local(path);
        // A full queue is a door that is there and does not take connections now: it is not replaced.
        if (probe.is_open() || errno == EAGAIN) return not_served + "another door answers on " + path.string();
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
    const int bind_error = errno;
    ::umask(umask_found);
    if (bound != 0) return not_served + path.string() + ": " + system_message(bind_error);
    if (::listen(listener.get(), listen_backlog) != 0 || ::lstat(address->sun_path, &found) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        return not_served + path.string() + ": " + system_message(error);
    }
    core::Descriptor poller(::epoll_create1(EPOLL_CLOEXEC));
    core::Descriptor timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.fd = listener.get();
    epoll_event timing{};
    timing.events = EPOLLIN;
    timing.data.fd = timer.get();
    if (!poller.is_open() || !timer.is_open() ||
        ::epoll_ctl(poller.get(), EPOLL_CTL_ADD, listener.get(), &listening) != 0 ||
        ::epoll_ctl(poller.get(), EPOLL_CTL_ADD, timer.get(), &timing) != 0) {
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
    timer_ = std::move(timer);
    timer_set_for_.reset();
    own_key_handle_ = -1;
    refusal_said_once_ = false;
    refusals_unsaid_ = 0;
    return {};
}

void ConsoleServer::stop() noexcept
{
    if (!listener_.is_open()) return;
    // The last drawing (the closing lines) goes to whoever can take it now; nobody is waited for.
    for (Connection& connection : connections_)
        if (connection.socket.is_open()) push(connection);
    connections_.clear();
    if (refusals_unsaid_ > 0)
        report(std::to_string(refusals_unsaid_) + " more connection" + (refusals_unsaid_ == 1 ? " was" : "s were") +
               " refused by node " + node_ + "'s console");
    refusals_unsaid_ = 0;
    listener_.close();
    poller_.close();
    timer_.close();
    last_resort::forget(last_resort_slot_);
    last_resort_slot_ = -1;
    own_key_handle_ = -1;
    // Only the socket this door made: one that replaced it meanwhile belongs to another door.
    struct stat found {};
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
    own_terminal_->present(grid);
    if (!serving()) return;
    // Most of the time nobody watches: the screen is then neither compared nor copied after every key, and a
    // watcher who comes gets the whole screen at the next present, the door's next wait.
    if (watcher_count() == 0) {
        presented_ = false;
        return;
    }
    if (presented_ && grid == *latest_) return;
    if (latest_) *latest_ = grid;
    else latest_ = std::make_unique<ScreenGrid>(grid);
    presented_ = true;
    for (Connection& connection : connections_)
        if (connection.watching && connection.socket.is_open()) queue_snapshot(connection);
    drop_closed();
}

void ConsoleServer::queue_snapshot(Connection& connection)
{
    // One drawing waits at most; a watcher that takes nothing meanwhile gets the newest one when it does.
    if (!connection.queue.empty()) {
        connection.behind = true;
        return;
    }
    connection.queue = protocol::snapshot_of(*latest_);
    push(connection);
}

void ConsoleServer::push(Connection& connection)
{
    while (!connection.queue.empty()) {
        const ssize_t sent = ::send(connection.socket.get(), connection.queue.data(), connection.queue.size(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.queue.erase(0, static_cast<std::size_t>(sent));
            if (connection.queue.empty() && connection.behind) {
                connection.behind = false;
                connection.queue = protocol::snapshot_of(*latest_);
            }
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch_for_room(connection, true);
            return;
        }
        // The watcher went away, in the middle of a drawing or not.
        connection.socket.close();
        return;
    }
    watch_for_room(connection, false);
}

void ConsoleServer::watch_for_room(Connection& connection, bool wanted)
{
    if (connection.waits_for_room == wanted || !connection.socket.is_open()) return;
    connection.waits_for_room = wanted;
    update_events(connection);
}

void ConsoleServer::update_events(Connection& connection)
{
    if (!connection.socket.is_open()) return;
    epoll_event event{};
    // A muted watcher is still looked at for room and for its going (EPOLLHUP comes whatever is asked).
    event.events = (connection.muted ? 0u : EPOLLIN) | (connection.waits_for_room ? EPOLLOUT : 0u);
    event.data.fd = connection.socket.get();
    ::epoll_ctl(poller_.get(), EPOLL_CTL_MOD, connection.socket.get(), &event);
}

void ConsoleServer::collect_keys(std::string& keys)
{
    own_terminal_->collect_keys(keys);
    if (!serving()) return;
    epoll_event events[most_console_connections + 3];
    const int ready = ::epoll_wait(poller_.get(), events, static_cast<int>(std::size(events)), 0);
    bool timer_rang = false;
    for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener_.get()) {
            accept_peers();
            continue;
        }
        if (fd == timer_.get()) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] auto got = ::read(fd, &expirations, sizeof expirations);
            // A one-shot timer that rang is disarmed.
            timer_set_for_.reset();
            timer_rang = true;
            continue;
        }
        auto connection = std::find_if(connections_.begin(), connections_.end(),
                                       [fd](const Connection& c) { return c.socket.get() == fd; });
        if (connection == connections_.end()) continue;
        // A muted watcher is not read; gone, it is closed here, or its going would ring again at once.
        if (connection->muted && (events[i].events & (EPOLLHUP | EPOLLERR)) != 0) connection->socket.close();
        else serve_connection(*connection);
    }
    if (timer_rang) look_at_the_time();
    drop_closed();
    set_timer();
    if (sysop_key_) {
        sysop_key_ = false;
        keys += door_key(ScanCode::f10);
    }
}

void ConsoleServer::accept_peers()
{
    for (int accepted = 0; accepted < accepts_per_look; ++accepted) {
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
        const bool known = ::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &peer_user, &size) == 0;
        if (!known || (peer_user.uid != ::geteuid() && peer_user.uid != 0)) {
            refuse(peer, protocol::refusal,
                   "refused a connection to node " + node_ + "'s console from " +
                       (known ? "user " + std::to_string(peer_user.uid) + " (process " + std::to_string(peer_user.pid) +
                                    ")"
                              : "a peer whose user cannot be told") +
                       ": only the door's own user (" + std::to_string(::geteuid()) + ") and root may attach");
            continue;
        }
        if (live_connections() >= most_console_connections) {
            refuse(peer, protocol::busy,
                   "refused a connection to node " + node_ + "'s console from user " + std::to_string(peer_user.uid) +
                       " (process " + std::to_string(peer_user.pid) + "): " + std::to_string(most_console_connections) +
                       " are attached already");
            continue;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = peer.get();
        if (::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, peer.get(), &event) != 0) continue;
        Connection connection;
        connection.socket = std::move(peer);
        connection.accepted = Clock::now();
        connection.second_began = connection.accepted;
        connections_.push_back(std::move(connection));
        // Its request has usually come with it.
        serve_connection(connections_.back());
    }
}

void ConsoleServer::refuse(core::Descriptor& peer, std::string_view answer, const std::string& why)
{
    send_once(peer.get(), answer);
    peer.close();
    // A flood of refused connections must not become a flood of reports.
    const auto now = Clock::now();
    if (refusal_said_once_ && now - refusal_said_ < refusal_report_interval) {
        ++refusals_unsaid_;
        return;
    }
    std::string text = why;
    if (refusals_unsaid_ > 0)
        text += " (and " + std::to_string(refusals_unsaid_) + " more refused since the last one said)";
    report(text);
    refusals_unsaid_ = 0;
    refusal_said_ = now;
    refusal_said_once_ = true;
}

std::size_t ConsoleServer::live_connections()
{
    // A peer that has gone may not have been read yet: it no longer counts.
    std::vector<pollfd> looks;
    for (const Connection& connection : connections_)
        if (connection.socket.is_open()) looks.push_back(pollfd{connection.socket.get(), 0, 0});
    if (!looks.empty() && ::poll(looks.data(), looks.size(), 0) > 0)
        for (const pollfd& look : looks)
            if ((look.revents & (POLLHUP | POLLERR)) != 0)
                for (Connection& connection : connections_)
                    if (connection.socket.get() == look.fd) connection.socket.close();
    look_at_the_time();
    drop_closed();
    return connections_.size();
}

void ConsoleServer::look_at_the_time()
{
    const auto now = Clock::now();
    // Those whose time is nearly up go with the one whose time is: one wake for a batch that came together.
    constexpr auto together = std::chrono::milliseconds(250);
    for (Connection& connection : connections_) {
        if (!connection.socket.is_open()) continue;
        if (!connection.watching && now - connection.accepted >= request_patience - together) {
            connection.socket.close();
            continue;
        }
        if (connection.muted && now - connection.second_began >= std::chrono::seconds(1)) {
            connection.muted = false;
            connection.sent_this_second = 0;
            connection.second_began = now;
            update_events(connection);
            // What it sent meanwhile waits in its socket: read now, as a wake for it would have.
            serve_connection(connection);
        }
    }
}

void ConsoleServer::set_timer()
{
    std::optional<Clock::time_point> next;
    const auto sooner = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    for (const Connection& connection : connections_) {
        if (!connection.socket.is_open()) continue;
        if (!connection.watching) sooner(connection.accepted + request_patience);
        if (connection.muted) sooner(connection.second_began + std::chrono::seconds(1));
    }
    // Most of the time nothing is due and nothing was: no system call between two keys.
    if (next == timer_set_for_) return;
    itimerspec setting{};
    if (next) {
        // An absolute time on the monotonic clock, which steady_clock reads.
        const auto since_boot = std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch());
        setting.it_value.tv_sec = static_cast<time_t>(since_boot.count() / 1'000'000'000);
        setting.it_value.tv_nsec = static_cast<long>(since_boot.count() % 1'000'000'000);
        // Zero would disarm it: a time already past rings at once.
        if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
    }
    if (::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &setting, nullptr) == 0) timer_set_for_ = next;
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
    char bytes[512];
    // Bounded, so that a peer that floods cannot keep the door here.
    for (int reads = 0; reads < 8 && connection.socket.is_open() && !connection.muted; ++reads) {
        const ssize_t got = ::recv(connection.socket.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            connection.socket.close();
            return;
        }
        for (ssize_t i = 0; i < got && connection.socket.is_open(); ++i) {
            const char byte = bytes[i];
            // A line longer than any request is none: a watcher's is ignored whole, anybody else is closed.
            if (connection.request.size() < protocol::longest_request) connection.request += byte;
            else if (!connection.watching) connection.socket.close();
            if (byte != '\n') continue;
            const std::string line = std::move(connection.request);
            connection.request.clear();
            take_line(connection, line);
        }
        if (connection.watching) {
            const auto now = Clock::now();
            if (now - connection.second_began >= std::chrono::seconds(1)) {
                connection.second_began = now;
                connection.sent_this_second = 0;
            }
            connection.sent_this_second += static_cast<std::size_t>(got);
            if (connection.sent_this_second > watcher_bytes_per_second) {
                connection.muted = true;
                update_events(connection);
            }
        }
    }
    if (connection.socket.is_open()) push(connection);
}

void ConsoleServer::take_line(Connection& connection, std::string_view line)
{
    if (connection.watching) {
        if (line == protocol::sysop_key_request) sysop_key_ = true;
        return;
    }
    if (line == protocol::watch_request) {
        connection.watching = true;
        if (presented_) queue_snapshot(connection);
    } else if (line == protocol::who_request && summary_) {
        send_once(connection.socket.get(), protocol::summary_line(summary_()));
        connection.socket.close();
    } else if (protocol::asks_in_another_version(line)) {
        send_once(connection.socket.get(), protocol::other_version_answer());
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
