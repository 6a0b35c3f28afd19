// The caller's line: the operations the door uses to reach the caller, whatever carries the bytes (a tty, a
// socket, standard input and output) and whatever layers sit on it (telnet, the character set).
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

// What opening a line is told. Port 0 leaves the line inactive; 1..4 are COM1..COM4; any other value is a
// UART base address, its 16 bits read unsigned (&HE000 comes as -8192). Bit 0 of handshake asks for XON/XOFF,
// bit 1 for RTS/CTS. Data bits and parity are the door's usual 8 and none whatever is asked: every byte of
// code page 437 must pass.
struct LineSettings {
    std::int16_t port = 0;
    std::int32_t baud = 0; // a standard rate, or 0 (or any other) to keep the speed the BBS set
    std::int16_t data_bits = 0;
    std::int16_t parity = 0;
    std::int16_t handshake = 0;
    std::int16_t use_fossil = 0;
};

class Line {
public:
    virtual ~Line() = default;

    // With use_fossil set, irq receives 0x1954 (a driver is present); otherwise it is left alone. A line that
    // cannot be used behaves as one whose carrier is lost, and open_problem says why.
    virtual void line_open(const LineSettings& settings, std::int16_t& irq) = 0;
    // Lets queued output go for as long as it keeps moving, then restores what opening changed; never hangs up
    // the caller.
    virtual void line_close() = 0;
    // Discards every received byte not yet read.
    virtual void line_purge_input() = 0;
    // Nonzero when a received byte waits. Bytes the line has taken in already came before any loss of the
    // carrier and are delivered even once it is lost, whichever is asked first; past them, 0 once the carrier
    // is lost. The carrier is looked at only when the line has to read more.
    virtual std::int16_t line_has_input() = 0;
    // The next received byte; called only after line_has_input reported one.
    virtual std::uint8_t line_read_byte() = 0;
    // Nonzero when the carrier is absent.
    virtual std::int16_t line_carrier_lost() = 0;
    // Hands the bytes on in order and never waits: what the device does not take at once waits in the line's
    // queue (a line may also gather them there, to go out together at the next push). Nothing is sent once the
    // carrier is lost.
    virtual void line_send(std::string_view bytes) = 0;

    // What follows has the answers of a line without a device (a test's), unless a kind says otherwise.
    //
    // A descriptor that becomes readable when a byte arrives or the carrier drops, for poll(); -1 if none.
    virtual int wait_handle() const { return -1; }
    // Whether the carrier's loss makes wait_handle readable by itself. A line that can only be looked at (a
    // modem's DCD line) says no, and a door waiting for a key looks at it twice a second.
    virtual bool carrier_wakes_waits() const { return false; }
    // Told after a wait that watched wait_handle to its end: a line whose carrier's loss would have woken that
    // wait knows the carrier as well as a look would, and does not look again before its next push.
    virtual void line_watched_by_wait() {}
    // Why the last line_open left the line without a carrier (device and error), or empty text.
    virtual std::string open_problem() const { return {}; }
    virtual KeyFraming key_framing() const { return KeyFraming::burst; }
    // The bits per second the caller's bytes come at, where a device sets a pace (a serial port); 0 otherwise.
    virtual std::int32_t line_speed() const { return 0; }

    // The output queue: what line_send gathered or could not pass on at once, in order, for a caller who holds
    // output or is slow to read. The terminal pushes before every wait, waits on output_wait_handle while the
    // line is behind, and keeps the queue bounded by sending no more while line_output_full says so. The queue
    // is dropped once the carrier is lost.
    //
    // Whether any byte sent waits in the queue.
    virtual bool line_output_waiting() { return false; }
    // Whether the device refused some of what it was offered, which still waits: the caller holds output or
    // reads slowly.
    virtual bool line_output_behind() { return line_output_waiting(); }
    virtual bool line_output_full() { return false; }
    // Hands the device as much of the queue as it takes now, without waiting.
    virtual void line_push_output() {}
    // A descriptor that polls writable (POLLOUT) when the device can take more of what it refused; -1 if the
    // line is not behind.
    virtual int output_wait_handle() const { return -1; }
};

} // namespace pegola::line
