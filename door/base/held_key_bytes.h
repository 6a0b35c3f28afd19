// What one source of keys has sent that does not make a whole key yet, kept by whoever owns the source and
// framed into keys by the terminal's key framer.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "door/base/clock.h"

namespace pegola {

struct HeldKeyBytes {
    std::string bytes;
    Clock::Instant last_arrival{};
    // The bytes held end in a sequence begun by ESC whose rest may still come, until rest_wait after the last.
    bool rest_may_come = false;
    std::chrono::milliseconds rest_wait{0};
    // Where the bytes held ended when more came while they waited for the rest of a sequence; 0 if none did.
    // What came then is a piece of its own unless it went on with that sequence.
    std::size_t piece_end = 0;

    // When the wait for the rest of a sequence ends, if one is waited for: the door's wait ends then at the
    // latest, and a door with nothing begun wakes for nothing.
    std::optional<Clock::Instant> rest_due() const
    {
        if (!rest_may_come) return std::nullopt;
        return last_arrival + rest_wait;
    }
    void clear()
    {
        bytes.clear();
        rest_may_come = false;
        piece_end = 0;
    }
};

} // namespace pegola
