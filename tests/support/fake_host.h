// A visit on fakes: a line whose far end is a scripted caller, a clock that jumps, a console without a
// terminal. The caller's keys arrive when the door waits, one piece per wait, as a person answers a prompt.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "door/base/door.h"
#include "door/line/line.h"
#include "door/terminal/local_console.h"
#include "tests/support/caller_screen.h"

namespace pegola::testing {

class FakeLine final : public line::Line {
public:
    void line_open(std::int16_t port, std::int16_t& irq, std::int16_t data_bits, std::int16_t parity, std::int32_t baud,
                   std::int16_t handshake, std::int16_t use_fossil) override;
    void line_close() override { ++closes; }
    void line_purge_input() override { waiting.clear(); }
    std::int16_t line_has_input() override { return carrier && !waiting.empty() ? 1 : 0; }
    std::uint8_t line_read_byte() override;
    std::int16_t line_carrier_lost() override { return carrier ? 0 : 1; }
    void line_send(std::string_view bytes) override;
    line::KeyFraming key_framing() const override { return framing; }

    line::KeyFraming framing = line::KeyFraming::burst;
    std::string sent;         // every byte the door sent, in order
    std::deque<char> waiting; // bytes the door has not read yet
    bool carrier = true;
    int opens = 0;
    int closes = 0;
    std::int16_t opened_port = -1;
    std::int16_t opened_irq = -1;
    std::int16_t opened_handshake = -1;
    std::int16_t opened_fossil = -1;
    // The carrier drops once this many more bytes have been sent (-1: never).
    long drop_after_bytes = -1;
};

class FixedRandom final : public RandomSource {
public:
    explicit FixedRandom(std::vector<double> draws = {0.5}) : draws_(std::move(draws)) {}
    double next_unit() override;

private:
    std::vector<double> draws_;
    std::size_t next_ = 0;
};

class FakeHost;

class FakeClock final : public Clock {
public:
    explicit FakeClock(FakeHost& host) : host_(host) {}
    LocalTime local_now() override;
    Instant monotonic_now() override { return Instant{} + elapsed; }
    void wait(std::initializer_list<int> handles, std::chrono::milliseconds timeout) override;

    // The local time when the test began; local_now adds the time that has passed since.
    LocalTime start{2026, 12, 23, 14, 30, 0, 0};
    std::chrono::milliseconds elapsed{0};
    long waits = 0;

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
    void bbs_hangs_up(); // SIGHUP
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
    terminal::NoHostTerminal no_terminal;
    terminal::LocalConsole console{no_terminal};
    FixedRandom random;
    Door door{line, console, clock, random};
    bool hangup = false;
    std::filesystem::path folder; // a fresh folder, the door's working directory; removed at the end

private:
    struct Action {
        enum class Kind { caller, sysop, caller_hangs_up, bbs_hangs_up, pause } kind;
        std::string bytes;
        std::chrono::milliseconds span{0};
    };
    std::deque<Action> script_;
};

// Writes bytes to a file in folder.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

} // namespace pegola::testing
