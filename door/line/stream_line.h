// A caller on a byte stream the BBS has already connected: an inherited socket, or the door's own standard
// input and output. The stream carries bytes and the carrier; telnet and the character set are layers above.
#pragma once

#include "door/line/line.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct termios; // kept out of this header so that <termios.h> macros stay in stream_line.cpp

namespace pegola::line {

// The descriptors are not owned: nothing here closes them. End of file, a reset connection, a broken pipe,
// EIO or a hang-up is a lost carrier. Writes to a socket use MSG_NOSIGNAL; for a pipe the door relies on
// SIGPIPE being ignored (control/signals.cpp), so a vanished reader is EPIPE, not the door's death. Bytes the line
// has read in already are still delivered once the carrier is lost, as a socket delivers what came before its end
// of file; the carrier is looked at whenever the line has to read more.
class StreamLine final : public Line {
public:
    // The most output kept for a caller who is slow to read; a send that would go past it waits for room.
    static constexpr std::size_t output_queue_limit = 64 * 1024;

    // read_fd and write_fd may be the same descriptor (a socket) or two (0 and 1). abandon_waits answers true
    // once the door has been told to hang up; a send waiting for room then gives up.
    StreamLine(
        int read_fd, int write_fd, std::function<bool()> abandon_waits = [] { return false; });
    ~StreamLine() override;
    StreamLine(const StreamLine&) = delete;
    StreamLine& operator=(const StreamLine&) = delete;

    // Opens nothing and ignores every argument: the stream is connected already. A terminal on either side
    // is put into raw mode until line_close; a descriptor that is not open leaves the carrier lost.
    void line_open(std::int16_t port, std::int16_t& irq, std::int16_t data_bits, std::int16_t parity, std::int32_t baud,
                   std::int16_t handshake, std::int16_t use_fossil) override;
    // Lets queued output go for as long as it keeps moving (a second at most without progress), then puts
    // back the terminal settings and descriptor flags found at opening.
    void line_close() override;
    void line_purge_input() override;
    std::int16_t line_has_input() override;
    std::uint8_t line_read_byte() override;
    std::int16_t line_carrier_lost() override;
    void line_send(std::string_view bytes) override;

    int wait_handle() const override;
    // End of file, a reset and a hang-up all make the descriptor readable.
    bool carrier_wakes_waits() const override { return true; }
    std::string open_problem() const override;
    KeyFraming key_framing() const override { return KeyFraming::per_key; }

    bool line_output_waiting() override;
    void line_push_output() override;
    int output_wait_handle() const override;

private:
    enum class State { inactive, open, carrier_lost };

    // One descriptor's settings as found at opening, put back at closing.
    struct Side {
        int fd = -1;
        bool socket = false;
        int found_flags = -1;                     // file status flags, when O_NONBLOCK had to be set
        std::unique_ptr<::termios> found_termios; // when the descriptor is a terminal put into raw mode
        int last_resort_slot = -1;
    };

    enum class SetTerminal { yes, no };
    void set_up(Side& side, int found_flags, SetTerminal set_terminal);
    void restore(Side& side);
    void lose_carrier() { state_ = State::carrier_lost; }
    void refresh_carrier();
    void fill_input();
    // Writes from the front of bytes without waiting; the count taken, or stops at the carrier's loss.
    std::size_t write_now(std::string_view bytes);
    bool wait_until_writable();
    void drain_output();

    std::function<bool()> abandon_waits_;
    Side read_;
    Side write_;
    bool one_descriptor_ = false; // read and write are the same file (one socket, or one terminal twice)
    State state_ = State::inactive;
    std::string problem_;
    std::array<std::uint8_t, 4096> input_{};
    std::size_t input_next_ = 0;
    std::size_t input_end_ = 0;
    std::string queue_; // output not yet taken by the stream, from queue_front_ on
    std::size_t queue_front_ = 0;
};

} // namespace pegola::line
