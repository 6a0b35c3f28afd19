/*
 * Reads the system's wall and monotonic clocks, sleeps in poll until a descriptor or the timeout
 * ends the wait, and turns a LocalTime into text, a rounded time or seconds. The wait packs its
 * descriptors into one array and then maps the results back to places in the caller's list. Date
 * and time text for one moment should come from one rounded LocalTime, since rounding can move the
 * date.
 */
#include "door/base/clock.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/time.h>
#include <vector>

namespace pegola {

LocalTime SystemClock::local_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    localtime_r(&now.tv_sec, &parts);
    // tm_year counts from 1900 and tm_mon from 0. Hundredths are cut, not rounded: 987,654,321 ns
    // gives 98.
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(now.tv_nsec / 10'000'000)};
}

Clock::Instant SystemClock::monotonic_now() { return std::chrono::steady_clock::now(); }

// A negative timeout becomes 0, because poll would take it as waiting without end. Any poll
// failure, not just an interruption, reports all descriptors as possibly ready.
ReadyHandles SystemClock::wait(std::initializer_list<int> readable, std::initializer_list<int> writable,
                               std::chrono::milliseconds timeout)
{
    // On the stack for the few descriptors a door waits on: this runs once per key.
    constexpr std::size_t most_on_stack = 8;
    std::array<pollfd, most_on_stack> on_stack{};
    std::vector<pollfd> on_heap;
    // Counts skipped entries too, so it is an upper bound on what gets filled in.
    const std::size_t most = readable.size() + writable.size();
    if (most > most_on_stack) on_heap.resize(most);
    pollfd* fds = most > most_on_stack ? on_heap.data() : on_stack.data();
    nfds_t count = 0;
    for (int fd : readable)
        if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    for (int fd : writable)
        if (fd >= 0) fds[count++] = pollfd{fd, POLLOUT, 0};
    // An interrupted wait just ends early: the caller's loop looks at the world again anyway.
    if (poll(fds, count, static_cast<int>(timeout.count() < 0 ? 0 : timeout.count())) < 0) return all_may_be_ready;
    // Stays 0 after a timeout, or when only a writable descriptor woke the wait.
    ReadyHandles ready = 0;
    std::size_t polled = 0;
    unsigned place = 0;
    for (int fd : readable) {
        // The readable entries were packed first and without the skipped ones, so polled moves
        // only for real descriptors while place moves for each entry. With {-1, 5}, descriptor 5
        // sits in fds[0] but sets bit 1. Places from 32 on have no bit, and shifting that far
        // would be undefined.
        if (fd >= 0 && fds[polled++].revents != 0 && place < 32) ready |= ReadyHandles{1} << place;
        ++place;
    }
    return ready;
}

std::string date_text(const LocalTime& time)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month % 100, time.day % 100, time.year % 10000);
    return text;
}

namespace {

int days_in_month(int year, int month)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && leap) return 29;
    // A month outside 1 to 12 gets 31 rather than an index outside the table.
    return month >= 1 && month <= 12 ? days[month - 1] : 31;
}

} // namespace

LocalTime rounded_to_second(const LocalTime& time)
{
    LocalTime rounded = time;
    rounded.hundredths = 0;
    if (time.hundredths < 50) return rounded;
    // Each carry stops at the first unit that does not overflow: 12-31-1999 23:59:59.50 runs
    // through all of them to 01-01-2000 00:00:00.
    if (++rounded.second < 60) return rounded;
    rounded.second = 0;
    if (++rounded.minute < 60) return rounded;
    rounded.minute = 0;
    if (++rounded.hour < 24) return rounded;
    rounded.hour = 0;
    if (++rounded.day <= days_in_month(rounded.year, rounded.month)) return rounded;
    rounded.day = 1;
    if (++rounded.month <= 12) return rounded;
    rounded.month = 1;
    ++rounded.year;
    return rounded;
}

std::string rounded_time_text(const LocalTime& time)
{
    const LocalTime rounded = rounded_to_second(time);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", rounded.hour % 100, rounded.minute % 100, rounded.second % 100);
    return text;
}

double seconds_since_midnight(const LocalTime& time)
{
    // Not rounded: 23:59:59.99 gives 86399.99.
    return time.hour * 3600.0 + time.minute * 60.0 + time.second + time.hundredths / 100.0;
}

} // namespace pegola
