// read_input on a fake line that delivers any byte stream, piece by piece as the door waits, mixed
// with the sysop's keys, pauses that let minute ticks and the time limit come, and hang-ups. The
// visit may end (VisitEnded); nothing else may escape, and what reaches the caller is only the door's
// own text: the caller's bytes are echoed as printable characters or not at all.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "door/base/visit_end.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/fake_host.h"

using namespace pegola;

namespace {

constexpr int most_actions = 64;
constexpr int most_answers = 32;

void queue_actions(FuzzedDataProvider& input, testing::FakeHost& host)
{
    for (int n = 0; n < most_actions && input.remaining_bytes() > 0; ++n) {
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 5: host.sysop_types(input.ConsumeRandomLengthString(8)); break;
        case 6: host.pause_for(std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 200'000))); break;
        case 7:
            if (input.ConsumeBool()) host.caller_hangs_up();
            else host.bbs_hangs_up();
            break;
        default: host.caller_types(input.ConsumeRandomLengthString(300)); break;
        }
    }
}

bool sent_only_door_text(const std::string& sent, bool colour)
{
    for (char byte : sent) {
        auto c = static_cast<unsigned char>(byte);
        if (c >= 32 && c <= 126) continue;
        if (c == '\r' || c == '\n') continue;
        if (c == 0x1b && colour) continue;
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    testing::FakeHost host;
    DoorState& state = host.door.state;
    const bool colour = input.ConsumeBool();
    if (colour) terminal::set_colour_mode(state);
    else terminal::set_mono_mode(state);
    state.echo_off = input.ConsumeBool();
    if (input.ConsumeBool()) state.started_as = StartedAs::local;
    // Start-up arms the events before the first question; without the minute tick nothing would end a
    // read_input that waits for a caller who never answers.
    terminal::arm_events(host.door);
    state.minutes_left = input.ConsumeIntegral<std::int16_t>();
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0)
        host.line.drop_after_bytes = input.ConsumeIntegralInRange<long>(1, 400);
    queue_actions(input, host);
    // Then the caller goes quiet long enough for the inactivity rule, and at last the BBS hangs up: the
    // time limit's prompt has no inactivity limit, and only a hang-up ends a wait there that no key ends.
    for (int minute = 0; minute < 4; ++minute) host.pause_for(std::chrono::seconds(61));
    host.bbs_hangs_up();

    for (int answers = 0; answers < most_answers; ++answers) {
        try {
            terminal::read_input(host.door);
        } catch (const VisitEnded&) {
            break;
        }
        const std::string& answer = state.input_text;
        fuzz::require(answer.empty() || (answer > std::string_view("\x1f") && answer < std::string_view("\x7f")),
                      "an answer that starts with a control byte");
        for (char c : answer) fuzz::require(!(c >= 'a' && c <= 'z'), "an answer with a small letter");
    }
    fuzz::require(sent_only_door_text(host.line.sent, colour), "a byte from the line reached the caller's screen");
    return 0;
}
