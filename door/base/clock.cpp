#include "door/base/clock.h"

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
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(now.tv_nsec / 10'000'000)};
}

Clock::Instant SystemClock::monotonic_now() { return std::chrono::steady_clock::now(); }

void SystemClock::wait(std::initializer_list<int> handles, std::chrono::milliseconds timeout)
{
    std::vector<pollfd> fds;
    for (int fd : handles)
        if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
    // An interrupted wait just ends early: the caller's loop looks at the world again anyway.
    poll(fds.data(), fds.size(), static_cast<int>(timeout.count() < 0 ? 0 : timeout.count()));
}

std::string date_text(const LocalTime& time)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month % 100, time.day % 100, time.year % 10000);
    return text;
}

std::string rounded_time_text(const LocalTime& time)
{
    int total = time.hour * 3600 + time.minute * 60 + time.second + (time.hundredths >= 50 ? 1 : 0);
    total %= 24 * 3600;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
    return text;
}

double seconds_since_midnight(const LocalTime& time)
{
    return time.hour * 3600.0 + time.minute * 60.0 + time.second + time.hundredths / 100.0;
}

} // namespace pegola
