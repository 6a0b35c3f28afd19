#include "door/terminal/key_framer.h"

#include <algorithm>

namespace pegola::terminal {

namespace {

// The longest key the door knows, ESC [ 2 4 ; 5 ~ and its like, at ten bits a byte (start, eight, stop).
constexpr long longest_key_bits = 8 * 10;

} // namespace

std::chrono::milliseconds sequence_rest_wait_at(std::int32_t bits_per_second)
{
    if (bits_per_second <= 0) return sequence_rest_wait;
    const std::chrono::milliseconds bytes_take{(longest_key_bits * 1000 + bits_per_second - 1) / bits_per_second};
    return std::max(sequence_rest_wait, bytes_take);
}

KeyFramer::KeyFramer(HeldKeyBytes& held, KeyText text, std::chrono::milliseconds rest_wait) : held_(held), text_(text)
{
    held_.rest_wait = rest_wait;
}

void KeyFramer::take(std::string_view bytes, Clock::Instant now)
{
    if (bytes.empty()) return;
    if (held_.rest_may_come) held_.piece_end = held_.bytes.size();
    held_.bytes.append(bytes);
    held_.last_arrival = now;
    look_at_the_end(now);
}

InputTimeout KeyFramer::timeout_at(Clock::Instant now) const
{
    return now - held_.last_arrival >= held_.rest_wait ? InputTimeout::passed : InputTimeout::not_yet;
}

std::optional<FramedKey> KeyFramer::next_key(Clock::Instant now)
{
    std::optional<FramedKey> framed;
    if (!held_.bytes.empty()) {
        const KeyDecode decoded = decode_key(held_.bytes, timeout_at(now), text_);
        if (decoded.kind != KeyDecodeKind::partial) {
            framed = FramedKey{held_.bytes.substr(0, decoded.consumed),
                               decoded.kind == KeyDecodeKind::key ? decoded.key : std::string()};
            held_.bytes.erase(0, decoded.consumed);
        }
    }
    look_at_the_end(now);
    return framed;
}

std::optional<FramedKey> KeyFramer::whole_piece(Clock::Instant now)
{
    look_at_the_end(now);
    if (held_.bytes.empty() || held_.rest_may_come) return std::nullopt;
    std::size_t end = held_.bytes.size();
    if (held_.piece_end > 0) {
        std::size_t at = 0;
        while (at < held_.piece_end) at += decode_key(held_.bytes.substr(at), InputTimeout::passed, text_).consumed;
        // What came after an ESC that began no sequence with it (ESC, then a letter) is the next piece.
        if (at == held_.piece_end) end = at;
        held_.piece_end = 0;
    }
    FramedKey piece{held_.bytes.substr(0, end), {}};
    held_.bytes.erase(0, end);
    look_at_the_end(now);
    // A piece of several keys is judged as a whole, as it stands.
    const KeyDecode decoded = decode_key(piece.bytes, InputTimeout::passed, text_);
    piece.key = decoded.consumed == piece.bytes.size() ? decoded.key : piece.bytes;
    return piece;
}

void KeyFramer::look_at_the_end(Clock::Instant now)
{
    held_.rest_may_come = false;
    const InputTimeout timeout = timeout_at(now);
    if (timeout == InputTimeout::passed) return;
    // Only the last key can be waiting for more: every one before it has a key after it.
    std::string_view rest = held_.bytes;
    while (!rest.empty()) {
        const KeyDecode decoded = decode_key(rest, timeout, text_);
        if (decoded.kind == KeyDecodeKind::partial) {
            held_.rest_may_come = true;
            return;
        }
        rest.remove_prefix(decoded.consumed);
    }
}

} // namespace pegola::terminal
