// The caller's serial line on Linux: a tty device (a serial port, a USB adapter, one end of a pty pair).
#pragma once

#include "door/line/byte_channel.h"
#include "door/line/found_settings.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pegola::line {

// Ports 1..4 open /dev/ttyS0../dev/ttyS3, or the device named by PEGOLA_COM1..PEGOLA_COM4; any other nonzero
// port is a UART base I/O address, matched against the addresses the kernel reports for its ttyS ports.
// A device that cannot be used behaves as a line whose carrier is lost, and open_problem() says why.
class TtyLine final : public ByteChannel {
public:
    // abandon_waits answers true once the door has been told to hang up; closing then stops waiting for the
    // queued output to drain.
    explicit TtyLine(std::function<bool()> abandon_waits = [] { return false; });
    ~TtyLine() override;

    void line_open(const LineSettings& settings, std::int16_t& irq) override;
    void line_close() override;
    // Discards what was read in and what waits in the kernel.
    void line_purge_input() override;
    // A hang-up makes a tty readable; a modem's DCD has to be looked at.
    bool carrier_wakes_waits() const override { return !modem_lines_; }
    // The speed the device was left at; a pty's, which paces nothing, is 0.
    std::int32_t line_speed() const override { return speed_; }

    // From now on line_open takes this descriptor, which the BBS left open, instead of a port's device: the
    // same raw mode and carrier watch, its settings and flags put back at line_close, and never closed or
    // hung up by the door. A descriptor that is not an open terminal leaves the carrier lost, and open_problem
    // says why.
    void use_inherited(int fd);

private:
    bool carrier_signal_present() override;
    std::size_t held_by_device() override;

    void open_device(const std::string& path, const LineSettings& settings);
    void take_inherited(const LineSettings& settings);
    bool set_up(int fd, const std::string& name, const LineSettings& settings);

    int fd_ = -1;
    bool inherited_ = false; // use_inherited named a descriptor ...
    int inherited_fd_ = -1;  // ... this one
    FoundSettings found_;
    bool modem_lines_ = false;
    std::int32_t speed_ = 0;
    int raised_modem_lines_ = 0; // TIOCM_DTR / TIOCM_RTS bits that were down at opening
};

} // namespace pegola::line
