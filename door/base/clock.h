// Dates, the time of day, and the monotonic time that paces ticks and waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace pegola {

// Which readable descriptors a wait found readable or hung up, a bit each by its place in the list given.
using ReadyHandles = std::uint32_t;
// A wait that cannot tell (interrupted, or not a real one): every descriptor is to be looked at.
constexpr ReadyHandles all_may_be_ready = ~ReadyHandles{0};
// The bit of the readable descriptor at this place (from 0) in the list a wait was given.
constexpr ReadyHandles ready_bit(unsigned place) { return ReadyHandles{1} << place; }

struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

class Clock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual LocalTime local_now() = 0;
    virtual Instant monotonic_now() = 0;
    // Sleeps until one of the readable descriptors is readable, one of the writable ones writable, one of either
    // hung up, or the timeout passes; -1 entries are skipped. Says which of the readable ones are ready.
    virtual ReadyHandles wait(std::initializer_list<int> readable, std::initializer_list<int> writable,
                              std::chrono::milliseconds timeout) = 0;
    ReadyHandles wait(std::initializer_list<int> readable, std::chrono::milliseconds timeout)
    {
        return wait(readable, {}, timeout);
    }
};

class SystemClock final : public Clock {
public:
    LocalTime local_now() override;
    Instant monotonic_now() override;
    using Clock::wait;
    ReadyHandles wait(std::initializer_list<int> readable, std::initializer_list<int> writable,
                      std::chrono::milliseconds timeout) override;
};

// MM-DD-YYYY
std::string date_text(const LocalTime& time);
// The time to the nearest whole second, hundredths of 50 or more counting as the next second; a second
// carried past midnight moves the date to the next day (month and year ends and leap days included).
LocalTime rounded_to_second(const LocalTime& time);
// HH:MM:SS of rounded_to_second; pair it with the date of the same rounded time.
std::string rounded_time_text(const LocalTime& time);
double seconds_since_midnight(const LocalTime& time);

} // namespace pegola
