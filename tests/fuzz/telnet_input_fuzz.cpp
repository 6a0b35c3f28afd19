// read_input through the telnet layer of a network caller: the caller's stream is any bytes (negotiation,
// subnegotiations without end, lone IACs, CR NUL), arriving piece by piece as the door waits, with the
// sysop's keys, pauses and hang-ups between. No protocol byte may reach an answer, every answer must be in
// the caller's data, and what the door sends must be telnet that a client reads as the door's own text.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/base/capitals.h"
#include "door/base/door.h"
#include "door/base/visit_end.h"
#include "door/line/telnet_line.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/fake_host.h"

using namespace pegola;

namespace {

constexpr int most_actions = 64;
constexpr int most_answers = 32;
constexpr unsigned char iac = 255, se = 240, sb = 250, will = 251, dont = 254;

// The data a telnet client or server takes out of a stream: commands, negotiations and subnegotiations
// removed, IAC IAC as 0xFF. commands_ok is false when a command is one a door has no business sending.
struct Decoded {
    std::string data;
    bool lone_iac = false;
    bool subnegotiation = false;
};

Decoded decode(const std::string& stream)
{
    enum class State { data, command, option, sub_option, sub, sub_command } state = State::data;
    Decoded out;
    for (char byte : stream) {
        const auto c = static_cast<unsigned char>(byte);
        // IAC and anything but SE or IAC inside a subnegotiation ends it, and the byte is read as the
        // command after an IAC (libtelnet's reading of that protocol error).
        if (state == State::sub_command && c != se && c != iac) state = State::command;
        switch (state) {
        case State::data:
            if (c == iac) state = State::command;
            else out.data += byte;
            break;
        case State::command:
            state = State::data;
            if (c == iac) out.data += byte;
            else if (c >= will && c <= dont) state = State::option;
            else if (c == sb) state = State::sub_option, out.subnegotiation = true;
            else if (c < se) out.lone_iac = true;
            break;
        case State::option: state = State::data; break;
        case State::sub_option: state = State::sub; break; // the option's byte, whatever it is
        case State::sub: state = c == iac ? State::sub_command : State::sub; break;
        case State::sub_command: state = c == se ? State::data : State::sub; break;
        }
    }
    return out;
}

void queue_actions(FuzzedDataProvider& input, testing::FakeHost& host, std::string& stream, bool& sysop_typed)
{
    for (int n = 0; n < most_actions && input.remaining_bytes() > 0; ++n) {
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 5:
            host.sysop_types(input.ConsumeRandomLengthString(8));
            sysop_typed = true;
            break;
        case 6: host.pause_for(std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 200'000))); break;
        case 7:
            if (input.ConsumeBool()) host.caller_hangs_up();
            else host.bbs_hangs_up();
            break;
        default: {
            std::string piece = input.ConsumeRandomLengthString(300);
            stream += piece;
            host.caller_types(std::move(piece));
            break;
        }
        }
    }
}

bool door_text_only(const std::string& text, bool colour)
{
    for (char byte : text) {
        auto c = static_cast<unsigned char>(byte);
        if ((c >= 32 && c <= 126) || c == '\r' || c == '\n' || (c == 0x1b && colour)) continue;
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    testing::FakeHost host;
    host.line.framing = line::KeyFraming::per_key; // as the socket underneath frames its keys
    line::TelnetLine telnet(host.line);
    Door door{telnet, host.console, host.clock, host.random};
    door.work_dir = host.folder;
    door.hangup_requested = [&host] { return host.hangup; };
    DoorState& state = door.state;
    const bool colour = input.ConsumeBool();
    if (colour) terminal::set_colour_mode(state);
    else terminal::set_mono_mode(state);
    state.echo_off = input.ConsumeBool();
    std::int16_t irq = 0;
    telnet.line_open({}, irq);
    terminal::arm_events(door);
    state.minutes_left = input.ConsumeIntegral<std::int16_t>();
    std::string stream;
    bool sysop_typed = false;
    queue_actions(input, host, stream, sysop_typed);
    for (int minute = 0; minute < 4; ++minute) host.pause_for(std::chrono::seconds(61));
    host.bbs_hangs_up();

    const std::string caller_data = in_capitals(decode(stream).data);
    for (int answers = 0; answers < most_answers; ++answers) {
        try {
            terminal::read_input(door);
        } catch (const VisitEnded&) {
            break;
        }
        const std::string& answer = state.input_text;
        fuzz::require(answer.empty() || (answer > std::string_view("\x1f") && answer < std::string_view("\x7f")),
                      "an answer that starts with a control byte");
        fuzz::require(answer.find('\xff') == std::string::npos, "a telnet byte in an answer");
        // The sysop's keyboard answers too, through its own key decoder.
        if (!sysop_typed && caller_data.find(answer) == std::string::npos) {
            std::fprintf(stderr, "answer:");
            for (unsigned char c : answer) std::fprintf(stderr, " %02x", c);
            std::fprintf(stderr, "\ncaller's stream:");
            for (unsigned char c : stream) std::fprintf(stderr, " %02x", c);
            std::fprintf(stderr, "\n");
        }
        fuzz::require(sysop_typed || caller_data.find(answer) != std::string::npos,
                      "an answer the caller's data never held");
    }
    const Decoded sent = decode(host.line.sent);
    fuzz::require(!sent.lone_iac, "an IAC the door sent undoubled");
    fuzz::require(!sent.subnegotiation, "a subnegotiation from the door");
    fuzz::require(door_text_only(sent.data, colour), "a byte from the line reached the caller's screen");
    return 0;
}
