/*
 * Finds the nodes' console sockets in the door's folder, connects to one and sends it a request,
 * and puts failures into sentences for the sysop. enter_for_sockets belongs first, since it may
 * change the working directory, and the folder it returns is the one to give nodes_in and
 * ask_node. ask_node leaves the answer unread on the open socket; refusal_in can then tell from
 * its first bytes whether the door turned the connection away.
 */
#include "sysop/node_console.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/local_socket.h"
#include "door/terminal/console_protocol.h"
#include "door/terminal/console_server.h"

namespace pegola::sysop {

std::string refusal_text(const std::string& node)
{
    return "node " + node + " refused the connection: only the BBS's user (the door's own) and root may attach";
}

std::string busy_text(const std::string& node)
{
    return "node " + node + " refused the connection: it has " + std::to_string(terminal::most_console_connections) +
           " connections already (watchers, or connections that ask nothing); try again when one has gone";
}

// The two refusals must match the whole of answer; bytes holding only part of one go on to the
// version test, and an empty result means that no refusal was recognised.
std::string refusal_in(const std::string& node, std::string_view answer)
{
    namespace protocol = terminal::console_protocol;
    if (answer == protocol::refusal) return refusal_text(node);
    if (answer == protocol::busy) return busy_text(node);
    if (const std::optional<int> theirs = protocol::version_in(answer))
        return "node " + node + "'s door speaks version " + std::to_string(*theirs) +
               " of the console protocol and this pegola-sysop version " + std::to_string(protocol::version) +
               ": run the pegola-sysop installed with the door";
    return {};
}

// When it enters the folder the whole process moves, so any other relative path used afterwards is
// resolved from there.
std::filesystem::path enter_for_sockets(const std::filesystem::path& folder, std::string& problem)
{
    // The longest name a socket of a node can have.
    const std::string longest = terminal::console_socket_name("pid999999999");
    // If the longest name fits, the shorter ones do too, and the process stays where it is.
    if (core::local_address(folder / longest)) return folder;
    std::error_code error;
    // Made absolute before the chdir: "door" given in /bbs becomes /bbs/door, while the relative
    // form would mean /bbs/door/door once inside.
    const std::filesystem::path whole = std::filesystem::absolute(folder, error);
    if (error || ::chdir(whole.c_str()) != 0) {
        problem = "cannot enter the door's folder " + folder.string() + ": " +
                  (error ? error.message() : std::string(std::strerror(errno)));
        return {};
    }
    // From inside, each socket is reached by its name alone.
    return whole;
}

// On success problem is empty and the socket open; on failure problem is set and the socket is not
// open. The two flags are set only by a failed connect, so a door that closes during the send
// leaves both false.
NodeConnection ask_node(const std::filesystem::path& folder, const std::string& node, std::string_view request)
{
    NodeConnection connection;
    const std::filesystem::path path = folder / terminal::console_socket_name(node);
    connection.socket = core::connect_local(path);
    if (!connection.socket.is_open()) {
        // Saved at once, because building the strings below may change errno.
        const int error = errno;
        // ENOENT means no socket file, ECONNREFUSED a file that nobody listens on; either way no
        // door is running for the node.
        connection.node_absent = error == ENOENT || error == ECONNREFUSED;
        // Linux reports a full queue on a local socket this way when the connect does not wait.
        connection.queue_full = error == EAGAIN;
        if (error == EAGAIN)
            connection.problem = "node " + node + " did not answer: its door takes no connection now (" +
                                 path.string() + ": its queue is full; the door may be stopped)";
        else if (error == ENOENT)
            connection.problem = "node " + node + " is not in the door: there is no " + path.string();
        else if (error == ECONNREFUSED)
            connection.problem = "node " + node + " is not in the door: nobody answers on " + path.string() +
                                 " (left by a door that was killed; the next door of that node replaces it)";
        else if (error == EACCES || error == EPERM)
            connection.problem = "node " + node +
                                 "'s console may not be reached: only the BBS's user and root may "
                                 "attach (" +
                                 path.string() + ": " + std::strerror(error) + ")";
        else
            connection.problem =
                "node " + node + "'s console cannot be reached: " + path.string() + ": " + std::strerror(error);
        return connection;
    }
    std::string_view left = request;
    while (!left.empty()) {
        // A request is far smaller than a new connection's buffer: a send that would wait is a door that is
        // not there any more, never one to wait on.
        const ssize_t sent = ::send(connection.socket.get(), left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            // A door that refuses may have said so and closed before the request went out.
            char said[32];
            // Bytes the door sent before closing can still be read after the send has failed. With
            // none there, this returns 0 or -1 at once and the general sentence is used.
            const ssize_t got = ::recv(connection.socket.get(), said, sizeof said, MSG_DONTWAIT);
            const std::string refused =
                got > 0 ? refusal_in(node, std::string_view(said, static_cast<std::size_t>(got))) : "";
            connection.problem =
                !refused.empty() ? refused : "node " + node + "'s console closed the connection at once";
            connection.socket.close();
            return connection;
        }
        // A send may take only part: 4 bytes of 10 leave 6 for the next round.
        left.remove_prefix(static_cast<std::size_t>(sent));
    }
    return connection;
}

// A socket file left by a killed door is listed as well; only connecting, as ask_node does, tells
// it from a live one.
std::vector<std::string> nodes_in(const std::filesystem::path& folder, std::string& problem)
{
    std::vector<std::string> nodes;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        problem = "cannot read the door's folder " + folder.string() + ": " + error.message();
        return nodes;
    }
    for (const auto& entry : entries) {
        std::optional<std::string> node = terminal::node_of_socket_name(entry.path().filename().string());
        // An entry that vanishes between listing and test counts as no socket and is skipped,
        // without setting problem.
        if (node && entry.is_socket(error)) nodes.push_back(std::move(*node));
    }
    // Sorts by kind, then length, then text. Length before text puts "2" ahead of "10", which
    // plain text order would reverse, and names starting with 'p' follow the numbers: 2, 10,
    // pid87, pid123. front() needs a name that is not empty.
    const auto order = [](const std::string& node) {
        const bool number = node.front() != 'p';
        return std::make_tuple(!number, node.size(), node);
    };
    std::sort(nodes.begin(), nodes.end(),
              [&](const std::string& a, const std::string& b) { return order(a) < order(b); });
    return nodes;
}

} // namespace pegola::sysop
