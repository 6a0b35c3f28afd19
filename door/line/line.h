// The caller's serial line: the seven operations the door relies on, and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pegola::line {

// How the bytes a caller types are cut into keys.
enum class KeyFraming {
    // Whatever has arrived when a key is awaited is one key, and every question first discards what came
    // before it: a serial caller's keys, as they have always been taken.
    burst,
    // Each byte is a key, except that one escape sequence (ESC [ ... final byte, ESC O x) is one key; keys
    // typed ahead stay for the game's next key waits. A network packet may hold several keys.
    per_key,
};

class Line {
public:
    virtual ~Line() = default;

    // Port 0 leaves the line inactive; 1..4 are COM1..COM4; any other value is a UART base address, its 16
    // bits read unsigned (&HE000 comes as -8192).
    // With use_fossil set, irq receives 0x1954 (a driver is present). Results are not checked by the door.
    virtual void line_open(std::int16_t port, std::int16_t& irq, std::int16_t data_bits, std::int16_t parity,
                           std::int32_t baud, std::int16_t handshake, std::int16_t use_fossil) = 0;
    // Restores what opening changed; never hangs up the caller.
    virtual void line_close() = 0;
    // Discards every received byte not yet read.
    virtual void line_purge_input() = 0;
    // Nonzero when a received byte waits; 0 once the carrier is lost, even if bytes wait.
    virtual std::int16_t line_has_input() = 0;
    // The next received byte; called only after line_has_input reported one.
    virtual std::uint8_t line_read_byte() = 0;
    // Nonzero when the carrier is absent.
    virtual std::int16_t line_carrier_lost() = 0;
    // Sends the bytes in order; the rest of the string is dropped once the carrier is found lost.
    virtual void line_send(std::string_view bytes) = 0;

    // A descriptor that becomes readable when a byte arrives or the carrier drops, for poll(); -1 if none.
    virtual int wait_handle() const { return -1; }
    // Whether the carrier's loss makes wait_handle readable by itself. A line that can only be looked at (a
    // modem's DCD line) says no, and a door waiting for a key looks at it twice a second.
    virtual bool carrier_wakes_waits() const { return false; }
    // Why the last line_open left the line without a carrier (device and error), or empty text.
    virtual std::string open_problem() const { return {}; }

    virtual KeyFraming key_framing() const { return KeyFraming::burst; }

    // Output queue. line_send hands the device what it takes at once and keeps the rest in the line's own
    // bounded queue, in order, so a caller who stops reading does not hold the door inside line_send; only a
    // send that would overflow the queue waits there, for room (ending early on a lost carrier or a request to
    // hang up). The terminal, meanwhile, takes events and waits on output_wait_handle until the queue is empty.
    //
    // True while bytes accepted by line_send wait in the queue (false once the carrier is lost: they are dropped).
    virtual bool line_output_waiting() { return false; }
    // Hands the device as much of the queue as it takes now, without waiting.
    virtual void line_push_output() {}
    // A descriptor that polls writable (POLLOUT) when the device can take more of the queue; -1 if none waits.
    virtual int output_wait_handle() const { return -1; }
};

} // namespace pegola::line
