#include "sysop/who.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/line/code_page_437.h"
#include "sysop/node_console.h"

namespace pegola::sysop {

namespace {

namespace protocol = terminal::console_protocol;
using namespace std::chrono_literals;

// A door answers at its next step; one busy for longer than this (saving on a slow disk) is said to be.
constexpr auto answer_patience = 3s;
constexpr std::size_t longest_answer = 4096;
// The widest a door's fields are: "pid" and nine digits, "instructions", "HH:MM".
constexpr std::size_t widest_node = 12, widest_stage = 12, widest_since = 5;

// Between looks at a door whose queue of connections is full.
constexpr auto knock_interval = 50ms;

struct Asked {
    std::string node;
    NodeConnection connection;
    std::string answer;
    // Set when the door closes, a read fails or the cap is reached. Still false after
    // take_answers, it means the reading stopped with the door still connected.
    bool ended = false;
};

// Every byte of a door's answer as the glyph code page 437 gives it, so that none reaches the terminal as a
// control: a socket in the folder may be anybody's listener, not a door. Cut at a width no door's field has.
std::string as_utf8(std::string_view cp437, std::size_t widest)
{
    std::string text;
    for (unsigned char byte : cp437.substr(0, widest)) text += line::cp437_to_utf8(byte);
    return text;
}

// Width as the terminal shows it: one column per character, not per byte.
std::size_t columns_of(std::string_view utf8)
{
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: of C3 A9, one accented
    // letter, only C3 counts, which gives one column.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width)
{
    const std::size_t shown = columns_of(text);
    // The comparison guards the subtraction, which is unsigned and would wrap for a text wider
    // than its column.
    return text + std::string(shown < width ? width - shown : 0, ' ');
}

// Reads every connection's answer until each has ended or the patience is spent, knocking again meanwhile
// at the doors whose queue was full.
void take_answers(std::vector<Asked>& asked, const std::filesystem::path& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + answer_patience;
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<Asked*> owners;
        bool knocking = false;
        for (Asked& one : asked) {
            if (one.connection.queue_full && std::chrono::steady_clock::now() < deadline) {
                NodeConnection again = ask_node(folder, one.node, protocol::who_request);
                if (!again.queue_full) one.connection = std::move(again);
                knocking = knocking || one.connection.queue_full;
            }
            if (one.connection.socket.is_open() && !one.ended) {
                waiting.push_back(pollfd{one.connection.socket.get(), POLLIN, 0});
                owners.push_back(&one);
            }
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if ((waiting.empty() && !knocking) || left <= 0ms) return;
        if (knocking) left = std::min<std::chrono::milliseconds>(left, knock_interval);
        const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents == 0) continue;
            char bytes[512];
            const ssize_t got = ::recv(waiting[i].fd, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0 || owners[i]->answer.size() >= longest_answer) owners[i]->ended = true;
            else owners[i]->answer.append(bytes, static_cast<std::size_t>(got));
        }
    }
}

} // namespace

std::string who_table(const std::vector<protocol::NodeSummary>& nodes)
{
    struct Shown {
        std::string node, name, stage, since;
    };
    std::vector<Shown> rows;
    std::size_t node_width = 4, name_width = 6, stage_width = 5;
    for (const auto& node : nodes) {
        rows.push_back({as_utf8(node.node, widest_node), as_utf8(node.caller_name, protocol::longest_name),
                        as_utf8(node.stage, widest_stage), as_utf8(node.since, widest_since)});
        node_width = std::max(node_width, columns_of(rows.back().node));
        name_width = std::max(name_width, columns_of(rows.back().name));
        stage_width = std::max(stage_width, columns_of(rows.back().stage));
    }
    std::string table = padded("NODE", node_width) + "  " + padded("CALLER", name_width) + "  MINUTES  " +
                        padded("WHERE", stage_width) + "  SINCE\n";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        table += padded(rows[i].node, node_width) + "  " + padded(rows[i].name, name_width) + "  " +
                 padded(std::to_string(nodes[i].minutes_left), 7) + "  " + padded(rows[i].stage, stage_width) + "  " +
                 rows[i].since + "\n";
    return table;
}

int run_who(const Invocation& invocation)
{
    if (!invocation.arguments.empty()) {
        say("who takes no words; usage: pegola-sysop [--folder DIR] who");
        return sysop_status::bad_command_line;
    }
    std::string problem;
    const std::vector<std::string> nodes = nodes_in(invocation.folder, problem);
    const std::filesystem::path folder = problem.empty() ? enter_for_sockets(invocation.folder, problem) : "";
    if (!problem.empty()) {
        say(problem);
        return sysop_status::failed;
    }
    int status = sysop_status::done;
    std::vector<Asked> asked;
    for (const std::string& node : nodes) {
        Asked one{node, ask_node(folder, node, protocol::who_request), {}, false};
        // A socket nobody answers on is a node no longer in the door: not listed, not a failure.
        if (one.connection.queue_full || one.connection.socket.is_open()) {
            asked.push_back(std::move(one));
        } else if (!one.connection.node_absent) {
            say(one.connection.problem);
            status = sysop_status::failed;
        }
    }
    take_answers(asked, folder);
    std::vector<protocol::NodeSummary> listed;
    for (const Asked& one : asked) {
        // Reached on a later knock: gone meanwhile, or another problem than a full queue.
        if (!one.connection.socket.is_open() && !one.connection.queue_full) {
            if (!one.connection.node_absent) {
                say(one.connection.problem);
                status = sysop_status::failed;
            }
            continue;
        }
        if (one.connection.queue_full) {
            say(one.connection.problem);
            status = sysop_status::failed;
        } else if (const std::string refused = refusal_in(one.node, one.answer); !refused.empty()) {
            say(refused);
            status = sysop_status::failed;
        } else if (auto summary = protocol::summary_of(one.answer); summary && one.answer.ends_with('\n')) {
            listed.push_back(*summary);
        } else if (!one.ended) {
            say("node " + one.node + " did not answer within " + std::to_string(answer_patience.count()) + " seconds");
            status = sysop_status::failed;
        } else if (!one.answer.empty()) {
            say("node " + one.node + " answered what is not a node's line");
            status = sysop_status::failed;
        }
        // A door that closed without a word ended its visit meanwhile: not in the door.
    }
    if (listed.empty() && status == sysop_status::done) std::fputs("No node is in the door.\n", stdout);
    else if (!listed.empty()) std::fputs(who_table(listed).c_str(), stdout);
    return status;
}

} // namespace pegola::sysop
