#include "door/control/visit.h"

#include "door/control/run_time_failure.h"
#include "door/control/start_up.h"
#include "door/control/visit_end.h"
#include "door/records/exit_path.h"
#include "door/terminal/failure_handler.h"

namespace pegola::control {

namespace {

// Each way back into the exit path changes the reason once at most (carrier, F10, a failure, a tick,
// inactivity); more rounds than this mean something keeps failing, and the door gives up.
constexpr int most_exit_path_rounds = 12;

VisitOutcome unhandled(Door& door, const RunTimeFailure& failure)
{
    door.console.new_line();
    door.console.set_colour(12, 0);
    std::string report = "PEGOLA stopped: failure " + std::to_string(failure.code()) + " could not be handled (" +
                         failure.detail() + ")";
    door.console.write(report);
    door.console.new_line();
    door.console.refresh();
    return VisitOutcome{2, report};
}

} // namespace

VisitOutcome run_visit(Door& door, std::string_view tail)
{
    bool failure_handled = false;
    // Reports a failure through the handler; true when the visit goes on to the exit path.
    auto handle = [&](const RunTimeFailure& failure) {
        failure_handled = true;
        try {
            terminal::handle_error(door, failure.code());
        } catch (const VisitEnded&) {
        }
    };

    try {
        start_up(door, tail);
    } catch (const VisitEnded&) {
    } catch (const ProgramEnds& end) {
        return VisitOutcome{end.status, {}};
    } catch (const RunTimeFailure& failure) {
        try {
            handle(failure);
        } catch (const RunTimeFailure& second) {
            return unhandled(door, second);
        } catch (const ProgramEnds& end) {
            return VisitOutcome{end.status, {}};
        }
    }

    for (int round = 0; round < most_exit_path_rounds; ++round) {
        try {
            records::run_exit_path(door);
        } catch (const VisitEnded&) {
            continue;
        } catch (const ProgramEnds& end) {
            return VisitOutcome{end.status, {}};
        } catch (const RunTimeFailure& failure) {
            if (failure_handled) return unhandled(door, failure);
            try {
                handle(failure);
            } catch (const RunTimeFailure& second) {
                return unhandled(door, second);
            } catch (const ProgramEnds& end) {
                return VisitOutcome{end.status, {}};
            }
        }
    }
    return unhandled(door, RunTimeFailure(failure::device_io_error, "the exit path kept being interrupted"));
}

} // namespace pegola::control
