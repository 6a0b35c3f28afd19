// The caller's serial line on Linux: a tty device (a serial port, a USB adapter, one end of a pty pair).
#pragma once

#include "door/line/line.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct termios; // kept out of this header so that <termios.h> macros (ECHO, B0, ...) stay in tty_line.cpp

namespace pegola::line {

// Ports 1..4 open /dev/ttyS0../dev/ttyS3, or the device named by PEGOLA_COM1..PEGOLA_COM4; any other nonzero
// port is a UART base I/O address, matched against the addresses the kernel reports for its ttyS ports.
// A device that cannot be used behaves as a line whose carrier is lost, and open_problem() says why.
class TtyLine final : public Line {
public:
    // abandon_waits answers true once the door has been told to hang up; a send waiting for room in a full
    // queue then gives up, and closing stops waiting for the queued output to drain.
    explicit TtyLine(std::function<bool()> abandon_waits = [] { return false; });
    ~TtyLine() override;
    TtyLine(const TtyLine&) = delete;
    TtyLine& operator=(const TtyLine&) = delete;

    void line_open(std::int16_t port, std::int16_t& irq, std::int16_t data_bits, std::int16_t parity, std::int32_t baud,
                   std::int16_t handshake, std::int16_t use_fossil) override;
    void line_close() override;
    void line_purge_input() override;
    std::int16_t line_has_input() override;
    std::uint8_t line_read_byte() override;
    std::int16_t line_carrier_lost() override;
    void line_send(std::string_view bytes) override;

    int wait_handle() const override;
    // A hang-up makes a tty readable; a modem's DCD has to be looked at.
    bool carrier_wakes_waits() const override { return !modem_lines_; }
    std::string open_problem() const override;

    // From now on line_open takes this descriptor, which the BBS left open, instead of a port's device: the
    // same raw mode and carrier watch, its settings and flags put back at line_close, and never closed or
    // hung up by the door. A descriptor that is not an open terminal leaves the carrier lost, and open_problem
    // says why.
    void use_inherited(int fd);

    bool line_output_waiting() override;
    void line_push_output() override;
    int output_wait_handle() const override;

    // The most output kept for a caller who holds it or is slow to read; a send that would go past it waits
    // for room.
    static constexpr std::size_t output_queue_limit = 64 * 1024;

private:
    enum class State { inactive, open, carrier_lost };

    void open_device(const std::string& path, std::int32_t baud, std::int16_t handshake);
    void take_inherited(std::int32_t baud, std::int16_t handshake);
    bool set_up(int fd, const std::string& name, std::int32_t baud, std::int16_t handshake);
    void refuse(std::string problem);
    void refresh_carrier();
    void fill_input();
    void lose_carrier();
    // Writes from bytes what the device takes now; what it took is removed from the front of bytes.
    void write_what_fits(std::string_view& bytes);
    bool wait_until_writable();
    void drain_output();

    std::function<bool()> abandon_waits_;
    State state_ = State::inactive;
    int fd_ = -1;
    bool inherited_ = false;   // use_inherited named a descriptor ...
    int inherited_fd_ = -1;    // ... this one
    int inherited_flags_ = -1; // its file status flags before O_NONBLOCK was set
    bool modem_lines_ = false;
    int raised_modem_lines_ = 0; // TIOCM_DTR / TIOCM_RTS bits that were down at opening
    std::unique_ptr<::termios> saved_settings_;
    int last_resort_slot_ = -1;
    std::string problem_;
    // Refilled only when empty, one chunk at a time: the backlog stays in the kernel, whose buffer filling up
    // is what sends XOFF or drops RTS to the caller. Pulling more in here would switch that flow control off.
    std::array<std::uint8_t, 4096> input_{};
    std::size_t input_next_ = 0;
    std::size_t input_end_ = 0;
    // What line_send could not pass on at once: the bytes of output_ from output_next_ on.
    std::string output_;
    std::size_t output_next_ = 0;
};

} // namespace pegola::line
