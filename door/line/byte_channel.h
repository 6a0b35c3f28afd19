// What every kind of line carries the same way over its descriptors: the caller's bytes read in, the door's
// bytes queued and pushed, the carrier watched. A kind adds only what is its own (a tty's modem lines and
// speed, a stream's descriptor flags).
#pragma once

#include "door/line/line.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pegola::line {

// Reads and writes never wait: both descriptors are non-blocking (sockets are sent to and received from with
// MSG_DONTWAIT, and sent to with MSG_NOSIGNAL; for a pipe the door relies on SIGPIPE being ignored,
// control/signals.cpp). End of file, a reset connection, a broken pipe, EIO or a hang-up is a lost carrier.
// The descriptors are the kind's: nothing here opens or closes them.
class ByteChannel : public Line {
public:
    // The most output kept for a caller who holds it or is slow to read: past it line_output_full says so.
    static constexpr std::size_t output_queue_limit = 64 * 1024;

    // A line holds its descriptors and what they carry: it is not copied.
    ByteChannel(const ByteChannel&) = delete;
    ByteChannel& operator=(const ByteChannel&) = delete;

    std::int16_t line_has_input() final;
    std::uint8_t line_read_byte() final;
    std::int16_t line_carrier_lost() final;
    void line_send(std::string_view bytes) final;
    int wait_handle() const final;
    std::string open_problem() const final;
    bool line_output_waiting() final;
    bool line_output_behind() final;
    bool line_output_full() final;
    void line_push_output() final;
    int output_wait_handle() const final;
    void line_watched_by_wait() final;

    // From now on a send only gathers its bytes: what the door sends between two of its waits leaves in one
    // write at the push before the next wait, or once gather_limit bytes have gathered (a long screen still
    // streams). The carrier is then looked at once after each push, not at every question (and not even
    // then after a wait that watched the line, whose loss would have woken it), and a line read dry is not read
    // again before the next push: between two pushes the door is busy for a moment only, and a loss or a key
    // shows at the next push, read or look.
    void gather_sends() { gathering_ = true; }
    static constexpr std::size_t gather_limit = 4 * 1024;
    // Room the queue takes at the first gathered send, for a whole menu's drawing: grown by doubling from
    // nothing, it would leave its smaller buffers behind on the heap, dirty pages of every idle door.
    static constexpr std::size_t gather_room = 2 * 1024;

protected:
    // abandon_waits answers true once the door has been told to hang up: closing then stops letting output go.
    explicit ByteChannel(std::function<bool()> abandon_waits);

    // Begins carrying bytes; read_fd and write_fd may be one descriptor (a socket, a tty) or two (0 and 1).
    void attach(int read_fd, int write_fd);
    // The line cannot be used: its carrier is lost from the start, for the reason given.
    void refuse(std::string problem);
    // Lets queued output go (and what the device still holds) for as long as it keeps moving, a second at most
    // without progress, unless the carrier goes or the door is told to hang up (or F10 sent the caller away):
    // then only what the device takes at once.
    void drain_output();
    // Stops carrying: what is queued or read in and not yet taken is dropped. The problem stays for
    // open_problem until the next opening clears it.
    void detach();
    void clear_problem() { problem_.clear(); }
    // Drops what was read in and not yet taken.
    void discard_read_in();
    // Reads away what has arrived, limit bytes at most: a caller who floods must not keep the door reading.
    void read_away(std::size_t limit);

    bool attached() const { return state_ != State::inactive; }
    bool carrying() const { return state_ == State::open; }
    bool read_is_socket() const { return read_socket_; }
    bool write_is_socket() const { return write_socket_; }
    // Whether the two descriptors are one open file (one socket, or one terminal twice).
    bool one_file() const { return one_descriptor_; }

private:
    // A kind's own sign of the carrier, looked at after the hang-up: a modem's DCD line.
    virtual bool carrier_signal_present() { return true; }
    // Bytes written that the device still holds: a tty's output buffer.
    virtual std::size_t held_by_device() { return 0; }

    enum class State { inactive, open, carrier_lost };

    void refresh_carrier();
    void lose_carrier();
    void fill_input();
    // Writes from the front of bytes what the device takes now; the count taken.
    std::size_t write_now(std::string_view bytes);
    std::size_t queued() const { return queue_.size() - queue_front_; }

    std::function<bool()> abandon_waits_;
    State state_ = State::inactive;
    std::string problem_;
    int read_fd_ = -1;
    int write_fd_ = -1;
    bool read_socket_ = false;
    bool write_socket_ = false;
    bool one_descriptor_ = false; // read and write are the same file, watched once
    // Refilled only when empty, one chunk at a time: the backlog stays in the kernel, whose buffer filling up
    // is what sends XOFF or drops RTS to a serial caller. Pulling more in here would switch that flow control off.
    // Made at the first read, and left unset: only the bytes a read put there are ever read, and a channel never
    // read (the serial line of a visit over a socket) takes no room in the object that holds it.
    static constexpr std::size_t input_chunk = 4096;
    std::unique_ptr<std::uint8_t[]> input_;
    std::size_t input_next_ = 0;
    std::size_t input_end_ = 0;
    // What the device did not take at once: the bytes of queue_ from queue_front_ on.
    std::string queue_;
    std::size_t queue_front_ = 0;
    bool gathering_ = false;
    bool refused_ = false;        // the device did not take all it was offered; the rest still waits
    bool carrier_looked_ = false; // since the last push, when gathering
    bool read_dry_ = false;       // the last read took all there was, since the last push
};

} // namespace pegola::line
