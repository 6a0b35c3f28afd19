// A caller on a byte stream the BBS has already connected: an inherited socket, or the door's own standard
// input and output. The stream carries bytes and the carrier; telnet and the character set are layers above.
#pragma once

#include "door/line/byte_channel.h"
#include "door/line/found_settings.h"

#include <cstdint>
#include <functional>

namespace pegola::line {

// The descriptors are not owned: nothing here closes them.
class StreamLine final : public ByteChannel {
public:
    // read_fd and write_fd may be the same descriptor (a socket) or two (0 and 1). abandon_waits answers true
    // once the door has been told to hang up; closing then stops waiting for queued output to go.
    StreamLine(
        int read_fd, int write_fd, std::function<bool()> abandon_waits = [] { return false; });
    ~StreamLine() override;

    // Opens nothing and needs none of the settings: the stream is connected already. A TCP socket sends at once
    // (TCP_NODELAY) until line_close. A terminal on either
    // side is put into raw mode, and a pipe or terminal made non-blocking, until line_close; a descriptor that
    // is not open leaves the carrier lost.
    void line_open(const LineSettings& settings, std::int16_t& irq) override;
    void line_close() override;
    void line_purge_input() override;
    // End of file, a reset and a hang-up all make the descriptor readable.
    bool carrier_wakes_waits() const override { return true; }
    KeyFraming key_framing() const override { return KeyFraming::per_key; }

private:
    static void set_terminal(int fd, FoundSettings& found);
    // Sets TCP_NODELAY on a TCP socket found without it, until line_close.
    void send_without_delay(int fd);

    int read_fd_;
    int write_fd_;
    FoundSettings read_found_;
    FoundSettings write_found_;
    int delay_found_on_ = -1; // the socket TCP_NODELAY was set on, to be cleared again at closing
};

} // namespace pegola::line
