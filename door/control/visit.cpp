#include "door/control/visit.h"

#include <optional>

#include "door/base/run_time_failure.h"
#include "door/base/visit_end.h"
#include "door/control/start_up.h"
#include "door/control/title_and_menu.h"
#include "door/records/exit_path.h"
#include "door/terminal/failure_handler.h"
#include "door/terminal/local_console.h"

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

// Reports a failure through the handler, which ends the visit; an outcome when the program must end here.
std::optional<VisitOutcome> report(Door& door, const RunTimeFailure& failure)
{
    try {
        terminal::handle_error(door, failure.code());
    } catch (const VisitEnded&) {
    } catch (const RunTimeFailure& second) {
        return unhandled(door, second);
    } catch (const ProgramEnds& end) {
        return VisitOutcome{end.status, {}};
    }
    return std::nullopt;
}

} // namespace

VisitOutcome run_visit(Door& door, std::string_view tail)
{
    bool failure_handled = false;
    try {
        start_up(door, tail);
        run_visit_screens(door);
    } catch (const VisitEnded&) {
    } catch (const ProgramEnds& end) {
        return VisitOutcome{end.status, {}};
    } catch (const RunTimeFailure& failure) {
        failure_handled = true;
        if (auto outcome = report(door, failure)) return *outcome;
    }

    for (int round = 0; round < most_exit_path_rounds; ++round) {
        try {
            records::run_exit_path(door);
        } catch (const VisitEnded&) {
        } catch (const ProgramEnds& end) {
            return VisitOutcome{end.status, {}};
        } catch (const RunTimeFailure& failure) {
            // A failure after one was handled is not handled again.
            if (failure_handled) return unhandled(door, failure);
            failure_handled = true;
            if (auto outcome = report(door, failure)) return *outcome;
        }
    }
    return unhandled(door, RunTimeFailure(failure::device_io_error, "the exit path kept being interrupted"));
}

} // namespace pegola::control
