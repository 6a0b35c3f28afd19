// Whole keys out of the bytes one source of keys sends (the caller's line, the sysop's keyboard), however the
// source cut them up: a TCP segment, a slow serial line or a busy board between may deliver ESC alone and the
// rest of a cursor key's sequence a few tens of milliseconds later, which must still be one key.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/base/held_key_bytes.h"
#include "door/terminal/key_decoder.h"

namespace pegola::terminal {

// How long the rest of a sequence is waited for after its last byte came. Boards and networks have been seen
// to part a cursor key's ESC from its rest by 40 ms; an ESC by itself means nothing to the door, so a longer
// wait costs nobody anything.
constexpr std::chrono::milliseconds sequence_rest_wait{100};

// The wait on a line whose bytes come at this many bits per second (0 when it is not known): at least as long
// as the longest key's bytes take to arrive at that speed.
std::chrono::milliseconds sequence_rest_wait_at(std::int32_t bits_per_second);

struct FramedKey {
    std::string bytes; // as they came
    // What they stand for: the bytes' own key (a byte, or byte 0 and a PC scan code), or empty for a sequence
    // the door has no key for.
    std::string key;
};

// Frames the bytes in held, which outlives it; the source's keys are taken one at a time or, as a serial
// line's have always been, everything that arrived together as one piece.
class KeyFramer {
public:
    KeyFramer(HeldKeyBytes& held, KeyText text, std::chrono::milliseconds rest_wait = sequence_rest_wait);

    // Bytes that arrived at now.
    void take(std::string_view bytes, Clock::Instant now);
    // The first whole key held. None while nothing is held or while the first key is a sequence whose rest may
    // still come; once the wait is over, ESC alone is the ESC key and a sequence cut short its plain bytes.
    std::optional<FramedKey> next_key(Clock::Instant now);
    // Everything held, as one piece: its key is the one it makes when it is a whole key, else the piece itself;
    // none while nothing is held or while the piece ends in a sequence whose rest may still come.
    std::optional<FramedKey> whole_piece(Clock::Instant now);

private:
    InputTimeout timeout_at(Clock::Instant now) const;
    // Notes in held whether its bytes end in a sequence that waits for its rest.
    void look_at_the_end(Clock::Instant now);

    HeldKeyBytes& held_;
    KeyText text_;
};

} // namespace pegola::terminal
