// The start-up probe that asks a caller's terminal whether it shows UTF-8, on any answer: the caller's
// bytes arrive piece by piece during its pause (a cursor report, a RIP reply, both, neither, or noise).
// The choice is UTF-8 only for a cursor report of column 2, and a caller whose answer was not a RIP reply
// is left with a screen as blank as before the probe.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "door/base/visit_end.h"
#include "door/control/start_up.h"
#include "door/terminal/events.h"
#include "door/terminal/output.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/caller_screen.h"
#include "tests/support/fake_host.h"

using namespace pegola;

namespace {

// A cursor position report, ESC [ row ; column R, that says column 2 (what a UTF-8 terminal answers),
// anywhere in what arrived.
bool reports_column_two(const std::string& arrived)
{
    for (std::size_t end = arrived.find('R'); end != std::string::npos; end = arrived.find('R', end + 1)) {
        const std::size_t semicolon = arrived.rfind(';', end);
        const std::size_t start = arrived.rfind("\x1b[", end);
        if (semicolon == std::string::npos || start == std::string::npos || start > semicolon) continue;
        const std::string column = arrived.substr(semicolon + 1, end - semicolon - 1);
        if (column.find_first_not_of('0') != std::string::npos && column.substr(column.find_first_not_of('0')) == "2")
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    testing::FakeHost host;
    DoorState& state = host.door.state;
    if (input.ConsumeBool()) terminal::set_colour_mode(state);
    else terminal::set_mono_mode(state);
    terminal::arm_events(host.door);
    state.minutes_left = 60;
    std::string answered;
    for (int piece = 0; piece < 8 && input.remaining_bytes() > 0; ++piece) {
        if (input.ConsumeBool()) {
            host.pause_for(std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 3000)));
            continue;
        }
        std::string bytes = input.ConsumeRandomLengthString(40);
        answered += bytes;
        host.caller_types(std::move(bytes));
    }

    line::Charset charset = line::Charset::cp437;
    try {
        charset = control::rip_probe_asking_charset(host.door);
    } catch (const VisitEnded&) {
        return 0;
    }
    // Only what had arrived by the end of the pause counts; a report that came later chose nothing.
    if (charset == line::Charset::utf8)
        fuzz::require(reports_column_two(answered), "UTF-8 chosen without a cursor report of column 2");
    if (!state.rip_mode) {
        const testing::CallerScreen screen = host.caller_screen();
        for (int row = 1; row <= screen.rows(); ++row)
            fuzz::require(screen.row(row).find_first_not_of(' ') == std::string::npos,
                          "the probe left a trace on the caller's screen");
    }
    return 0;
}
