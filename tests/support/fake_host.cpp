/*
 * Plays a scripted visit against a door, with no real line or terminal and no real time spent
 * waiting. Script calls queue actions, and each wait of the door makes the clock take the next one
 * from the host: it brings bytes or keys, changes carrier, hold or hangup, or moves the time on.
 * Output goes the other way: a send adds to a queue, a push moves the queue into sent, and the
 * caller's screen is drawn from sent.
 */
#include "tests/support/fake_host.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "door/terminal/output.h"

namespace pegola::testing {

void FakeLine::line_open(const line::LineSettings& settings, std::int16_t& irq)
{
    ++opens;
    opened_port = settings.port;
    // Copied before irq may be overwritten below, so it keeps the value the door passed in.
    opened_irq = irq;
    opened_handshake = settings.handshake;
    opened_fossil = settings.use_fossil;
    if (settings.use_fossil) irq = 0x1954;
}

std::uint8_t FakeLine::line_read_byte()
{
    if (waiting.empty()) throw std::logic_error("line_read_byte without a byte waiting");
    auto byte = static_cast<std::uint8_t>(waiting.front());
    waiting.pop_front();
    return byte;
}

void FakeLine::line_send(std::string_view bytes)
{
    // Runs before the carrier check, so the hook also sees sends that are then lost, and may
    // itself drop the carrier.
    if (before_send) before_send();
    if (!carrier) return;
    queued.append(bytes);
    if (!gathers) line_push_output();
}

void FakeLine::line_push_output()
{
    std::size_t taken = 0;
    // Goes byte by byte so that a counter stops the push at its exact place. With "abcde" queued
    // and hold_after_bytes at 3, "abc" is sent and "de" stays queued; with drop_after_bytes at 3,
    // "de" is discarded. A counter that has reached 0 does not fire again.
    while (taken < queued.size() && carrier && !held) {
        sent += queued[taken++];
        if (drop_after_bytes > 0 && --drop_after_bytes == 0) carrier = false;
        if (hold_after_bytes > 0 && --hold_after_bytes == 0) held = true;
    }
    queued.erase(0, taken);
    if (!carrier) queued.clear();
}

double FixedRandom::next_unit()
{
    double draw = draws_[next_ % draws_.size()];
    ++next_;
    return draw;
}

LocalTime FakeClock::local_now()
{
    // Counts from midnight: a start of 14:30:00 with 90,050 ms elapsed gives 5,220,000 + 9,005
    // hundredths, which is 14:31:30.05.
    long long hundredths =
        (start.hour * 3600LL + start.minute * 60 + start.second) * 100 + start.hundredths + elapsed.count() / 10;
    hundredths %= 24LL * 3600 * 100;
    LocalTime now = start;
    now.hundredths = static_cast<int>(hundredths % 100);
    long long seconds = hundredths / 100;
    now.second = static_cast<int>(seconds % 60);
    now.minute = static_cast<int>(seconds / 60 % 60);
    now.hour = static_cast<int>(seconds / 3600);
    return now;
}

ReadyHandles FakeClock::wait(std::initializer_list<int>, std::initializer_list<int> writable,
                             std::chrono::milliseconds timeout)
{
    if (before_wait) before_wait();
    ++waits;
    // A negative handle stands for nothing to watch, as output_wait_handle gives when no bytes are
    // queued.
    if (std::any_of(writable.begin(), writable.end(), [](int handle) { return handle >= 0; })) ++waits_for_room;
    if (waits > 5'000'000) throw std::runtime_error("the door waited for ever: the script has no answer for it");
    if (host_.act()) {
        elapsed += std::chrono::milliseconds(1);
    } else {
        // With the script empty the whole timeout passes at once; the 1 ms minimum keeps time
        // moving even when the timeout is zero.
        elapsed += std::max(timeout, std::chrono::milliseconds(1));
    }
    return all_may_be_ready;
}

FakeHost::FakeHost()
{
    static std::random_device seed;
    folder = std::filesystem::temp_directory_path() / ("pegola-test-" + std::to_string(seed()));
    std::filesystem::create_directories(folder);
    door.work_dir = folder;
    door.hangup_requested = [this] { return hangup; };
}

FakeHost::~FakeHost()
{
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void FakeHost::caller_types(std::string bytes) { script_.push_back({Action::Kind::caller, std::move(bytes)}); }
void FakeHost::sysop_types(std::string keys) { script_.push_back({Action::Kind::sysop, std::move(keys)}); }
void FakeHost::caller_hangs_up() { script_.push_back({Action::Kind::caller_hangs_up, {}}); }
void FakeHost::bbs_hangs_up() { script_.push_back({Action::Kind::bbs_hangs_up, {}}); }
void FakeHost::caller_holds_output() { script_.push_back({Action::Kind::holds_output, {}}); }
void FakeHost::caller_releases_output() { script_.push_back({Action::Kind::releases_output, {}}); }
void FakeHost::pause_for(std::chrono::milliseconds span) { script_.push_back({Action::Kind::pause, {}, span}); }

bool FakeHost::act()
{
    if (script_.empty()) return false;
    Action& action = script_.front();
    switch (action.kind) {
    case Action::Kind::caller: line.waiting.insert(line.waiting.end(), action.bytes.begin(), action.bytes.end()); break;
    case Action::Kind::sysop: console.type_keys(action.bytes); break;
    case Action::Kind::caller_hangs_up: line.carrier = false; break;
    case Action::Kind::bbs_hangs_up: hangup = true; break;
    case Action::Kind::holds_output: line.held = true; break;
    // Releasing sends nothing by itself; the queued bytes go out at the next push.
    case Action::Kind::releases_output: line.held = false; break;
    case Action::Kind::pause: clock.elapsed += action.span; break;
    }
    // Removed only after the switch, because action refers to this front element.
    script_.pop_front();
    return true;
}

CallerScreen FakeHost::caller_screen() const
{
    CallerScreen screen;
    screen.feed(line.sent);
    return screen;
}

void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    // An empty file sets failbit on bytes, but str() still gives an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace pegola::testing
