/*
 * Hands the visit to the console server under its node name, with a callback that builds a fresh
 * summary of the visit from the door's state.
 */
#include "door/control/console_service.h"

#include <cstdio>

#include <unistd.h>

#include "door/terminal/console_protocol.h"
#include "door/terminal/console_server.h"

namespace pegola::control {

void serve_console(Door& door, const std::string& drop_file_node)
{
    terminal::ConsoleServer* server = door.console_server;
    if (!server) return;
    const std::string node = terminal::is_node_name(drop_file_node) ? terminal::node_name(drop_file_node)
                                                                    : "pid" + std::to_string(::getpid());
    // Stamped before the callback can read it.
    if (door.stage == VisitStage::starting) door.stage_since = door.clock.local_now();
    // The callback refers to door, which must outlive the serving; node, a local, is copied.
    const std::string problem = server->serve(door.work_dir, node, [&door, node] {
        terminal::console_protocol::NodeSummary summary;
        summary.node = node;
        summary.caller_name = door.state.caller_name;
        summary.minutes_left = door.state.minutes_left;
        summary.stage = stage_name(door.stage);
        // Three characters at most a field, minus sign included: 3 + 1 + 3 and the closing zero
        // fill eight bytes.
        char since[8];
        std::snprintf(since, sizeof since, "%02d:%02d", door.stage_since.hour % 100, door.stage_since.minute % 100);
        summary.since = since;
        return summary;
    });
    if (!problem.empty()) server->report(problem);
}

} // namespace pegola::control
