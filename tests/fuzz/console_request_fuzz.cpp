// The door's side of the sysop's console on any byte stream from a peer: one connection sends the
// stream in chunks (the first input byte sets their size) while the door takes keys and draws between
// them. The door must give no key but F10, and only for an "f10" line after a "watch" request; answer
// "who" with one summary line and nothing else; send a watcher whole drawings only; answer a request of
// another protocol version with its own version alone; and close anybody whose first line is no request.
#include <cstdint>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>

#include "core/local_socket.h"
#include "door/terminal/console_protocol.h"
#include "door/terminal/console_server.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/fake_host.h"

using namespace pegola;
namespace protocol = terminal::console_protocol;

namespace {

protocol::NodeSummary summary() { return {"3", "FUZZ CALLER", 42, "game", "14:02"}; }

// How many F10 keys the stream may give at most: its "f10" lines after a first line that asks to watch.
std::size_t f10_lines(std::string_view stream, bool& watching, std::optional<std::string>& first_line)
{
    std::size_t keys = 0;
    watching = false;
    for (std::size_t start = 0; start < stream.size();) {
        const std::size_t end = stream.find('\n', start);
        if (end == std::string_view::npos) break;
        const std::string_view line = stream.substr(start, end + 1 - start);
        if (!first_line) {
            first_line = std::string(line);
            watching = line == protocol::watch_request;
            if (!watching) break;
        } else if (line == protocol::sysop_key_request) {
            ++keys;
        }
        start = end + 1;
    }
    return keys;
}

std::string take_available(int fd)
{
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 8192) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view stream = fuzz::bytes_of(data + 1, size - 1);

    testing::FakeTerminal own;
    terminal::ConsoleServer server(own);
    std::string said;
    server.say = [&](const std::string& text) { said += text; };
    fuzz::require(server.serve(fuzz::scratch_folder(), "3", summary).empty(), "the console was not served");
    core::Descriptor peer = core::connect_local(fuzz::scratch_folder() / terminal::console_socket_name("3"));
    fuzz::require(peer.is_open(), "the console took no connection");

    terminal::ScreenGrid grid;
    std::string keys;
    std::string received;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const std::string_view piece = stream.substr(at, chunk);
        ::send(peer.get(), piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        server.collect_keys(keys);
        grid.at(1, 1).glyph = static_cast<std::uint8_t>('A' + at % 26);
        server.present(grid);
        received += take_available(peer.get());
    }
    server.collect_keys(keys);
    received += take_available(peer.get());

    bool watching = false;
    std::optional<std::string> first_line;
    const std::size_t most_keys = f10_lines(stream, watching, first_line);
    for (std::size_t i = 0; i < keys.size(); i += 2)
        fuzz::require(keys.compare(i, 2, std::string("\0\x44", 2)) == 0, "a key other than F10 from a peer");
    fuzz::require(keys.size() / 2 <= most_keys, "more F10 keys than the peer sent f10 lines as a watcher");
    if (first_line == protocol::who_request) {
        fuzz::require(received == protocol::summary_line(summary()), "who was answered with something else");
    } else if (watching) {
        fuzz::require(received.size() % protocol::snapshot_size == 0, "a watcher was sent part of a drawing");
        for (std::size_t at = 0; at < received.size(); at += protocol::snapshot_size)
            fuzz::require(protocol::grid_of(std::string_view(received).substr(at, protocol::snapshot_size)).has_value(),
                          "a watcher was sent what is no drawing");
    } else if (first_line && protocol::asks_in_another_version(*first_line)) {
        fuzz::require(received == protocol::other_version_answer(), "another version was answered with more");
    } else {
        fuzz::require(received.empty(), "a peer that asked for nothing known was sent something");
    }
    fuzz::require(said.empty(), "the door's own user was reported as refused");
    server.stop();
    return 0;
}
