/*
 * Asks each node in the folder for its summary line and prints the answers as a table. run_who
 * first sends the requests through ask_node, and only then does take_answers read the sockets
 * together under one deadline, so several slow doors cost one patience and not one each. Each
 * answer is then sorted into a refusal, a whole line, silence or nonsense. A bad node turns the
 * status to failed but does not keep the others out of the table.
 */
#include "sysop/who.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

#include "door/line/code_page_437.h"
#include "sysop/node_console.h"

namespace pegola::sysop {

namespace {

namespace protocol = terminal::console_protocol;
using namespace std::chrono_literals;

// A door answers at its next step; one busy for longer than this (saving on a slow disk) is said to be.
constexpr auto answer_patience = 3s;
// Compared before a chunk is added, so an answer of 4095 bytes may still take 512 more and reach
// 4607 before its node is ended.
constexpr std::size_t longest_answer = 4096;

struct Asked {
    std::string node;
    NodeConnection connection;
    std::string answer;
    // Set when the door closes, a read fails or the cap is reached. Still false after
    // take_answers, it means the reading stopped with the door still connected.
    bool ended = false;
};

std::string as_utf8(std::string_view cp437)
{
    std::string text;
    for (unsigned char byte : cp437) text += line::cp437_to_utf8(byte);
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

// Reads every connection's answer until each has ended or the patience is spent.
void take_answers(std::vector<Asked>& asked)
{
    const auto deadline = std::chrono::steady_clock::now() + answer_patience;
    for (;;) {
        // Built anew each round so that ended nodes drop out. Both lists are filled in step:
        // owners[i] is the node behind waiting[i].
        std::vector<pollfd> waiting;
        std::vector<Asked*> owners;
        for (Asked& one : asked)
            if (one.connection.socket.is_open() && !one.ended) {
                waiting.push_back(pollfd{one.connection.socket.get(), POLLIN, 0});
                owners.push_back(&one);
            }
        // Rounded up, so that a last 0.4 ms waits as 1 ms instead of spinning on a poll of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (waiting.empty() || left <= 0ms) return;
        const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        // An interrupted poll goes on with revents still 0, so nothing is read and the next round
        // waits only for what is left.
        if (ready < 0 && errno != EINTR) return;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents == 0) continue;
            char bytes[512];
            const ssize_t got = ::read(waiting[i].fd, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || owners[i]->answer.size() >= longest_answer) owners[i]->ended = true;
            else owners[i]->answer.append(bytes, static_cast<std::size_t>(got));
        }
    }
}

} // namespace

std::string who_table(const std::vector<protocol::NodeSummary>& nodes)
{
    std::vector<std::string> names;
    // The starting widths are the lengths of the headings NODE, CALLER and WHERE, so short values
    // cannot make a column narrower than its heading.
    std::size_t node_width = 4, name_width = 6, stage_width = 5;
    for (const auto& node : nodes) {
        names.push_back(as_utf8(node.caller_name));
        node_width = std::max(node_width, columns_of(node.node));
        name_width = std::max(name_width, columns_of(names.back()));
        stage_width = std::max(stage_width, node.stage.size());
    }
    std::string table = padded("NODE", node_width) + "  " + padded("CALLER", name_width) + "  MINUTES  " +
                        padded("WHERE", stage_width) + "  SINCE\n";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        table += padded(nodes[i].node, node_width) + "  " + padded(names[i], name_width) + "  " +
                 padded(std::to_string(nodes[i].minutes_left), 7) + "  " + padded(nodes[i].stage, stage_width) + "  " +
                 nodes[i].since + "\n";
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
    if (!problem.empty()) {
        say(problem);
        return sysop_status::failed;
    }
    int status = sysop_status::done;
    std::vector<Asked> asked;
    for (const std::string& node : nodes) {
        Asked one{node, ask_node(invocation.folder, node, protocol::who_request), {}, false};
        // A socket nobody answers on is a node no longer in the door: not listed, not a failure.
        if (!one.connection.problem.empty() && !one.connection.node_absent) {
            say(one.connection.problem);
            status = sysop_status::failed;
        }
        if (one.connection.socket.is_open()) asked.push_back(std::move(one));
    }
    take_answers(asked);
    std::vector<protocol::NodeSummary> listed;
    for (const Asked& one : asked) {
        // The order matters: a whole line counts even if the door has not closed yet, while a line
        // without its newline was cut short and falls through to the messages below.
        if (one.answer == protocol::refusal) {
            say(refusal_text(one.node));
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
    // The message about an empty door needs a clean status: after a failure with nothing listed,
    // stdout stays empty rather than claim that nobody is there.
    if (listed.empty() && status == sysop_status::done) std::fputs("No node is in the door.\n", stdout);
    else if (!listed.empty()) std::fputs(who_table(listed).c_str(), stdout);
    return status;
}

} // namespace pegola::sysop
