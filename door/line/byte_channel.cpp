#include "door/line/byte_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "core/descriptor.h"
#include "core/system_call.h"

namespace pegola::line {
namespace {

using core::retry_eintr;

constexpr auto kDrainStall = std::chrono::seconds(1);
constexpr int kDrainStepMs = 10;

// What poll() reports on a descriptor whose far end has gone.
constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

bool is_socket(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool no_room_yet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

} // namespace

ByteChannel::ByteChannel(std::function<bool()> abandon_waits) : abandon_waits_(std::move(abandon_waits))
{
    if (!abandon_waits_) abandon_waits_ = [] { return false; };
}

void ByteChannel::attach(int read_fd, int write_fd)
{
    read_fd_ = read_fd;
    write_fd_ = write_fd;
    read_socket_ = is_socket(read_fd);
    write_socket_ = read_fd == write_fd ? read_socket_ : is_socket(write_fd);
    one_descriptor_ = read_fd == write_fd || core::same_open_file(read_fd, write_fd);
    problem_.clear();
    state_ = State::open;
}

void ByteChannel::refuse(std::string problem)
{
    problem_ = std::move(problem);
    state_ = State::carrier_lost;
}

void ByteChannel::detach()
{
    state_ = State::inactive;
    read_fd_ = write_fd_ = -1;
    discard_read_in();
    queue_.clear();
    queue_front_ = 0;
    refused_ = false;
}

void ByteChannel::drain_output()
{
    using Clock = std::chrono::steady_clock;
    auto left = [this] { return queued() + held_by_device(); };
    // What the device takes at once goes even when nothing may be waited for (F10, a hang-up): the farewell
    // that was only gathered reaches a caller who reads.
    if (state_ == State::open) line_push_output();
    std::size_t before = left();
    auto last_progress = Clock::now();
    while (before > 0 && !abandon_waits_()) {
        refresh_carrier();
        if (state_ != State::open) return;
        line_push_output();
        if (state_ != State::open) return;
        const std::size_t now = left();
        if (now < before) {
            last_progress = Clock::now();
        } else if (Clock::now() - last_progress >= kDrainStall) {
            return;
        }
        before = now;
        // With the queue empty only the device's own buffer is left, and it says nothing when it empties.
        pollfd room{queued() > 0 ? write_fd_ : -1, POLLOUT, 0};
        ::poll(&room, 1, kDrainStepMs);
    }
}

void ByteChannel::discard_read_in() { input_next_ = input_end_ = 0; }

void ByteChannel::read_away(std::size_t limit)
{
    discard_read_in();
    for (std::size_t discarded = 0; state_ == State::open && discarded < limit;) {
        fill_input();
        if (input_end_ == 0) break;
        discarded += input_end_;
        discard_read_in();
    }
}

std::int16_t ByteChannel::line_has_input()
{
    if (input_next_ < input_end_) return 1;
    // No look first: reading finds an end of file or a hung-up tty by itself, and a look would cost a system
    // call per question to a door waiting for a key. A line read dry since the last push stays dry until the
    // next: what comes meanwhile wakes the door's next wait.
    if (state_ != State::open || (gathering_ && read_dry_)) return 0;
    fill_input();
    // A read that left room in the buffer took all there was, so the bytes it took are the last until the
    // next wait: asking the device again would only find nothing, one system call per key.
    read_dry_ = input_end_ < input_chunk;
    return input_next_ < input_end_ ? 1 : 0;
}

std::uint8_t ByteChannel::line_read_byte() { return input_next_ < input_end_ ? input_[input_next_++] : 0; }

std::int16_t ByteChannel::line_carrier_lost()
{
    if (!(gathering_ && carrier_looked_)) refresh_carrier();
    carrier_looked_ = true;
    return state_ == State::carrier_lost ? 1 : 0;
}

void ByteChannel::line_watched_by_wait()
{
    // One system call less on the way from the caller's key to the door's answer. A loss the wait did not see
    // in its last moment is found by the read or the write that follows, as it would be after a look. The wait
    // watched the read side only: a write side of its own (standard output beside standard input) still needs
    // the look, or its loss would wait for the door's next write.
    if (gathering_ && state_ == State::open && one_descriptor_ && carrier_wakes_waits()) carrier_looked_ = true;
}

void ByteChannel::line_send(std::string_view bytes)
{
    if (state_ != State::open) return;
    if (gathering_) {
        if (queue_.capacity() < gather_room) queue_.reserve(gather_room);
        queue_.append(bytes);
        if (queued() >= gather_limit) line_push_output();
        return;
    }
    // Whatever was queued goes first; only behind an empty queue may new bytes go straight to the device.
    if (queued() > 0) line_push_output();
    if (queued() == 0) bytes.remove_prefix(write_now(bytes));
    if (state_ != State::open || bytes.empty()) return;
    refused_ = true;
    queue_.append(bytes);
}

void ByteChannel::line_push_output()
{
    const bool looked = gathering_ && carrier_looked_;
    carrier_looked_ = read_dry_ = false;
    if (queued() == 0) return;
    // A held line takes nothing, and a modem's DCD going down says nothing by itself: it is looked at here,
    // unless the door has just asked.
    if (!looked) refresh_carrier();
    if (state_ != State::open) return;
    queue_front_ += write_now(std::string_view(queue_).substr(queue_front_));
    refused_ = queue_front_ < queue_.size();
    if (!refused_) {
        queue_.clear();
        queue_front_ = 0;
    } else if (queue_front_ >= queue_.size() / 2) {
        // Moved down only once half of it has gone, so a slow caller costs no copy per push.
        queue_.erase(0, queue_front_);
        queue_front_ = 0;
    }
}

bool ByteChannel::line_output_waiting() { return state_ == State::open && queued() > 0; }

bool ByteChannel::line_output_behind() { return line_output_waiting() && refused_; }

bool ByteChannel::line_output_full() { return state_ == State::open && queued() >= output_queue_limit; }

int ByteChannel::output_wait_handle() const
{
    return state_ == State::open && queued() > 0 && refused_ ? write_fd_ : -1;
}

int ByteChannel::wait_handle() const { return state_ == State::open ? read_fd_ : -1; }

std::string ByteChannel::open_problem() const { return problem_; }

std::size_t ByteChannel::write_now(std::string_view bytes)
{
    std::size_t taken = 0;
    while (taken < bytes.size() && state_ == State::open) {
        const char* from = bytes.data() + taken;
        const std::size_t size = bytes.size() - taken;
        const ssize_t written = retry_eintr([&] {
            return write_socket_ ? ::send(write_fd_, from, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : ::write(write_fd_, from, size);
        });
        if (written > 0) {
            taken += static_cast<std::size_t>(written);
        } else if (written < 0 && no_room_yet(errno)) {
            break;
        } else {
            // EPIPE, ECONNRESET, EIO (a hung-up tty): the caller is gone.
            lose_carrier();
        }
    }
    return taken;
}

void ByteChannel::lose_carrier()
{
    state_ = State::carrier_lost;
    // Nobody is there to take them.
    queue_.clear();
    queue_front_ = 0;
    refused_ = false;
}

void ByteChannel::refresh_carrier()
{
    if (state_ != State::open) return;
    pollfd checks[2] = {{read_fd_, POLLIN, 0}, {write_fd_, 0, 0}};
    const nfds_t count = one_descriptor_ ? 1 : 2;
    if (retry_eintr([&] { return ::poll(checks, count, 0); }) < 0) {
        lose_carrier();
        return;
    }
    // A socket whose peer has gone shows POLLHUP only once both directions are shut; its end of file and
    // reset are found by reading and writing. A pipe or a hung-up terminal shows it here.
    for (nfds_t i = 0; i < count; ++i)
        if ((checks[i].revents & kHungUp) != 0) lose_carrier();
    if (state_ == State::open && !carrier_signal_present()) lose_carrier();
}

void ByteChannel::fill_input()
{
    discard_read_in();
    if (!input_) input_ = std::make_unique_for_overwrite<std::uint8_t[]>(input_chunk);
    const ssize_t got = retry_eintr([&] {
        return read_socket_ ? ::recv(read_fd_, input_.get(), input_chunk, MSG_DONTWAIT)
                            : ::read(read_fd_, input_.get(), input_chunk);
    });
    if (got > 0) {
        input_end_ = static_cast<std::size_t>(got);
    } else if (got == 0 || !no_room_yet(errno)) {
        // End of file, EIO: the caller is gone.
        lose_carrier();
    }
}

} // namespace pegola::line
