// A visit on fakes: a line whose far end is a scripted caller, a clock that jumps, a console without a
// terminal. The caller's keys arrive when the door waits, one piece per wait, as a person answers a prompt.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/base/door.h"
#include "door/line/line.h"
#include "door/terminal/local_console.h"
#include "tests/support/caller_screen.h"

namespace pegola::testing {

class FakeLine final : public line::Line {
public:
    void line_open(const line::LineSettings& settings, std::int16_t& irq) override;
    void line_close() override { ++closes; }
    void line_purge_input() override { waiting.clear(); }
    std::int16_t line_has_input() override { return carrier && !waiting.empty() ? 1 : 0; }
    std::uint8_t line_read_byte() override;
    std::int16_t line_carrier_lost() override { return carrier ? 0 : 1; }
    void line_send(std::string_view bytes) override;
    line::KeyFraming key_framing() const override { return framing; }
    bool carrier_wakes_waits() const override { return carrier_wakes; }
    bool line_output_waiting() override { return carrier && !queued.empty(); }
    // Only what a push could not hand over, while the caller holds output, keeps the line behind.
    bool line_output_behind() override { return line_output_waiting() && held; }
    bool line_output_full() override { return carrier && queued.size() >= queue_limit; }
    void line_push_output() override;
    int output_wait_handle() const override { return carrier && !queued.empty() ? output_handle : -1; }

    // What output_wait_handle gives while bytes wait; no real descriptor, the fake clock only records it.
    static constexpr int output_handle = 1001;

    line::KeyFraming framing = line::KeyFraming::burst;
    bool carrier_wakes = true; // false: a modem line, whose DCD the door must look at
    std::string sent;          // every byte that reached the caller, in order
    std::deque<char> waiting;  // bytes the door has not read yet
    bool carrier = true;
    int opens = 0;
    int closes = 0;
    std::int16_t opened_port = -1;
    std::int16_t opened_irq = -1;
    std::int16_t opened_handshake = -1;
    std::int16_t opened_fossil = -1;
    // The carrier drops once this many more bytes have been sent (-1: never).
    long drop_after_bytes = -1;
    // The caller holds output (XOFF, CTS low): what the door sends waits in queued until it is released.
    bool held = false;
    // The caller holds output once this many more bytes have reached it (-1: never).
    long hold_after_bytes = -1;
    std::string queued;
    std::size_t queue_limit = 64 * 1024;
    // Called before each send, to look at what else holds at that moment.
    std::function<void()> before_send;
    // As a real line does, a send only gathers its bytes in queued; they reach the caller at the next push.
    bool gathers = false;
};

class FixedRandom final : public RandomSource {
public:
    explicit FixedRandom(std::vector<double> draws = {0.5}) : draws_(std::move(draws)) {}
    double next_unit() override;

private:
    std::vector<double> draws_;
    std::size_t next_ = 0;
};

// The sysop's terminal: keeps what was last drawn on it.
class FakeTerminal final : public terminal::HostView {
public:
    void present(const terminal::ScreenGrid& grid) override
    {
        drawn = grid;
        ++presents;
        if (on_present) on_present(grid);
    }
    void collect_keys(std::string&) override {}
    int key_handle() const override { return -1; }

    terminal::ScreenGrid drawn;
    long presents = 0;
    std::function<void(const terminal::ScreenGrid&)> on_present; // for a test that looks at each drawing
};

class FakeHost;

class FakeClock final : public Clock {
public:
    explicit FakeClock(FakeHost& host) : host_(host) {}
    LocalTime local_now() override;
    Instant monotonic_now() override { return Instant{} + elapsed; }
    using Clock::wait;
    // Tells nothing of the descriptors: the door looks at all of them after every wait.
    ReadyHandles wait(std::initializer_list<int> readable, std::initializer_list<int> writable,
                      std::chrono::milliseconds timeout) override;

    // The local time when the test began; local_now adds the time that has passed since.
    LocalTime start{2026, 12, 23, 14, 30, 0, 0};
    std::chrono::milliseconds elapsed{0};
    long waits = 0;
    // Waits that watched a descriptor for room to write.
    long waits_for_room = 0;
    // Called before each wait, to look at what else holds at that moment.
    std::function<void()> before_wait;

private:
    FakeHost& host_;
};

class FakeHost {
public:
    FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
    ~FakeHost();

    // Queued actions, taken one per wait of the door.
    void caller_types(std::string bytes);
    void sysop_types(std::string keys);
    void caller_hangs_up();
    void bbs_hangs_up();           // SIGHUP
    void caller_holds_output();    // XOFF
    void caller_releases_output(); // XON
    // Waits pass with nothing happening (to let minute ticks come).
    void pause_for(std::chrono::milliseconds span);
    bool script_done() const { return script_.empty(); }

    // Takes the next queued action; false when none is left.
    bool act();

    // What the caller's terminal shows of everything sent so far.
    CallerScreen caller_screen() const;
    // The sysop's screen.
    const terminal::ScreenGrid& sysop_screen() const { return console.grid(); }

    FakeLine line;
    FakeClock clock{*this};
    FakeTerminal sysop_terminal;
    terminal::LocalConsole console{sysop_terminal};
    FixedRandom random;
    Door door{line, console, clock, random};
    bool hangup = false;
    std::filesystem::path folder; // a fresh folder, the door's working directory; removed at the end

private:
    struct Action {
        enum class Kind { caller, sysop, caller_hangs_up, bbs_hangs_up, holds_output, releases_output, pause } kind;
        std::string bytes;
        std::chrono::milliseconds span{0};
    };
    std::deque<Action> script_;
};

// Writes bytes to a file in folder.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

} // namespace pegola::testing
