#include "door/control/visit.h"

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "door/base/run_time_failure.h"
#include "door/base/visit_end.h"
#include "door/control/configuration.h"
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

VisitOutcome ended_with(int status)
{
    VisitOutcome outcome;
    outcome.status = status;
    return outcome;
}

// Whatever a step threw, as the failure it stands for: the door's own failures as they are, running out
// of memory as failure 7, and an exception nobody expected as a failure too, so that it is reported and
// the visit ends through the exit path like any other.
RunTimeFailure as_failure(const std::exception_ptr& thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const RunTimeFailure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return RunTimeFailure(failure::out_of_memory, "out of memory");
    } catch (const std::length_error& error) {
        return RunTimeFailure(failure::out_of_string_space, std::string("a text too long: ") + error.what());
    } catch (const std::out_of_range& error) {
        return RunTimeFailure(failure::index_out_of_range, std::string("out of range: ") + error.what());
    } catch (const std::exception& error) {
        return RunTimeFailure(failure::internal_error, std::string("unexpected: ") + error.what());
    } catch (...) {
        return RunTimeFailure(failure::internal_error, "unexpected: an exception of unknown type");
    }
}

VisitOutcome unhandled(Door& door, const RunTimeFailure& failure)
{
    door.console.new_line();
    door.console.set_colour(12, 0);
    std::string report = "PEGOLA stopped: failure " + std::to_string(failure.code()) + " could not be handled (" +
                         failure.detail() + ")";
    door.console.write(report);
    door.console.new_line();
    door.console.refresh();
    VisitOutcome outcome = ended_with(exit_status::failure_not_handled);
    outcome.unhandled_failure = report;
    return outcome;
}

std::string failure_line(const RunTimeFailure& failure)
{
    return "failure " + std::to_string(failure.code()) + ": " + failure.detail();
}

// Reports a failure through the handler, which ends the visit; an outcome when the program must end here.
std::optional<VisitOutcome> report(Door& door, const RunTimeFailure& failure, std::string& failure_report)
{
    if (failure.code() != failure::illegal_function_call) failure_report = failure_line(failure);
    try {
        terminal::handle_error(door, failure.code());
    } catch (const VisitEnded&) {
    } catch (const ProgramEnds& end) {
        VisitOutcome outcome = ended_with(end.status);
        outcome.failure_report = failure_report;
        return outcome;
    } catch (...) {
        VisitOutcome outcome = unhandled(door, as_failure(std::current_exception()));
        outcome.failure_report = failure_report;
        return outcome;
    }
    return std::nullopt;
}

// Forwards to the place start-up builds the line in, and remembers whether the line was chosen.
class ChoiceWatch final : public LinePlace {
public:
    explicit ChoiceWatch(LinePlace& place) : place_(place) {}
    void build(const LineChoice& choice) override { place_.build(choice); }
    void chosen(const LineChoice& choice) override
    {
        was_chosen = true;
        place_.chosen(choice);
    }
    std::optional<std::string> caller_telnet_commands() const override { return place_.caller_telnet_commands(); }
    void stop_waiting_for_output() override { place_.stop_waiting_for_output(); }
    void set_charset(line::Charset charset) override { place_.set_charset(charset); }
    bool was_chosen = false;

private:
    LinePlace& place_;
};

// Start-up failed before the caller's line was opened (the champion file comes before the drop file): the line
// is opened now, if the drop file and the options name one that can be, so that the caller sees the failure
// handler's lines rather than the board's prompt with no word. Whatever fails here leaves the caller unreached.
void reach_caller_for_failure(Door& door, const CommandOptions& options, ChoiceWatch& place)
{
    auto& s = door.state;
    if (place.was_chosen || s.started_as == StartedAs::local) return;
    try {
        read_board_type_file(door);
        if (options.drop_file) s.drop_file_path = *options.drop_file;
        open_caller_line(door, read_caller_from_drop_file(door), options, place);
    } catch (...) {
    }
}

} // namespace

VisitOutcome run_visit(Door& door, std::string_view tail)
{
    KeepLine keep;
    return run_visit(door, tail, CommandOptions{}, keep);
}

VisitOutcome run_visit(Door& door, std::string_view tail, const CommandOptions& options, LinePlace& place)
{
    bool failure_handled = false;
    std::string failure_report;
    auto with_report = [&](VisitOutcome outcome) {
        if (outcome.failure_report.empty()) outcome.failure_report = failure_report;
        return outcome;
    };
    ChoiceWatch watched(place);
    try {
        start_up(door, tail, options, watched);
        run_visit_screens(door);
    } catch (const VisitEnded&) {
    } catch (const ProgramEnds& end) {
        return ended_with(end.status);
    } catch (const UnusableLine& unusable) {
        // Nothing was sent and nothing is saved: the BBS started the door wrongly, and says so to no caller.
        VisitOutcome outcome = ended_with(exit_status::line_unusable);
        outcome.line_report = unusable.report;
        return outcome;
    } catch (...) {
        failure_handled = true;
        const RunTimeFailure failure = as_failure(std::current_exception());
        reach_caller_for_failure(door, options, watched);
        if (auto outcome = report(door, failure, failure_report)) return *outcome;
    }

    for (int round = 0; round < most_exit_path_rounds; ++round) {
        // F10 sends the caller back at once: what a caller who holds output has not taken is not waited for.
        if (door.events.in_sysop_key) place.stop_waiting_for_output();
        try {
            records::run_exit_path(door);
        } catch (const VisitEnded&) {
        } catch (const ProgramEnds& end) {
            return with_report(ended_with(end.status));
        } catch (...) {
            const RunTimeFailure failure = as_failure(std::current_exception());
            // A failure after one was handled is not handled again.
            if (failure_handled) return with_report(unhandled(door, failure));
            failure_handled = true;
            if (auto outcome = report(door, failure, failure_report)) return *outcome;
        }
    }
    return with_report(
        unhandled(door, RunTimeFailure(failure::device_io_error, "the exit path kept being interrupted")));
}

} // namespace pegola::control
