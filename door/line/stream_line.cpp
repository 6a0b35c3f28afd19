#include "door/line/stream_line.h"
#include "door/base/last_resort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "core/system_call.h"

namespace pegola::line {
namespace {

constexpr int kWriteWaitMs = 100;
constexpr auto kDrainStall = std::chrono::seconds(1);
constexpr int kDrainStepMs = 10;
// A purge reads away what has arrived, but a caller who floods must not keep it reading for ever.
constexpr std::size_t kPurgeLimit = 64 * 1024;

constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

using core::retry_eintr;

// Every byte passes untouched both ways, as on the serial line: no echo, no line editing, no signals from
// the caller's control keys, no translation of CR or LF, all eight bits. The speed and modem settings stay.
::termios raw_settings(const ::termios& found)
{
    ::termios raw = found;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8 | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool same_file(int a, int b)
{
    if (a == b) return true;
    struct stat first {
    }, second{};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool carrier_error(int error) { return error != EAGAIN && error != EWOULDBLOCK; }

} // namespace

StreamLine::StreamLine(int read_fd, int write_fd, std::function<bool()> abandon_waits)
    : abandon_waits_(std::move(abandon_waits))
{
    if (!abandon_waits_) abandon_waits_ = [] { return false; };
    read_.fd = read_fd;
    write_.fd = write_fd;
}

StreamLine::~StreamLine() { line_close(); }

void StreamLine::line_open(std::int16_t, std::int16_t&, std::int16_t, std::int16_t, std::int32_t, std::int16_t,
                           std::int16_t)
{
    line_close();
    problem_.clear();
    for (const Side* side : {&read_, &write_}) {
        struct stat status {};
        if (side->fd < 0 || ::fstat(side->fd, &status) != 0) {
            problem_ =
                "Handle " + std::to_string(side->fd) + " is not open: " + std::strerror(side->fd < 0 ? EBADF : errno);
            lose_carrier();
            return;
        }
    }
    one_descriptor_ = same_file(read_.fd, write_.fd);
    // Both sides' flags are read before either is changed: 0 and 1 are often one open file, whose flags the
    // second look would find changed already.
    const int read_flags = ::fcntl(read_.fd, F_GETFL);
    const int write_flags = ::fcntl(write_.fd, F_GETFL);
    set_up(read_, read_flags, SetTerminal::yes);
    set_up(write_, write_flags, one_descriptor_ ? SetTerminal::no : SetTerminal::yes);
    state_ = State::open;
}

void StreamLine::set_up(Side& side, int found_flags, SetTerminal set_terminal)
{
    struct stat status {};
    side.socket = ::fstat(side.fd, &status) == 0 && S_ISSOCK(status.st_mode);
    // A socket is written and read with MSG_DONTWAIT; anything else needs O_NONBLOCK on the open file, which
    // it shares with the BBS, so the flags found are put back at closing.
    if (!side.socket && found_flags >= 0 && (found_flags & O_NONBLOCK) == 0 &&
        ::fcntl(side.fd, F_SETFL, found_flags | O_NONBLOCK) == 0)
        side.found_flags = found_flags;
    if (set_terminal == SetTerminal::no || !::isatty(side.fd)) return;
    auto found = std::make_unique<::termios>();
    if (retry_eintr([&] { return ::tcgetattr(side.fd, found.get()); }) != 0) return;
    const ::termios raw = raw_settings(*found);
    if (retry_eintr([&] { return ::tcsetattr(side.fd, TCSANOW, &raw); }) != 0) return;
    side.found_termios = std::move(found);
    side.last_resort_slot =
        last_resort::remember(last_resort::Restore(side.fd, *side.found_termios)
                                  .with_flags(side.found_flags >= 0 ? side.fd : -1, side.found_flags));
}

void StreamLine::restore(Side& side)
{
    if (side.found_termios) retry_eintr([&] { return ::tcsetattr(side.fd, TCSANOW, side.found_termios.get()); });
    last_resort::forget(side.last_resort_slot);
    side.last_resort_slot = -1;
    side.found_termios.reset();
    if (side.found_flags >= 0) ::fcntl(side.fd, F_SETFL, side.found_flags);
    side.found_flags = -1;
}

void StreamLine::line_close()
{
    if (state_ == State::open) drain_output();
    if (state_ != State::inactive) {
        // The write side first: when both are one open file, the read side holds what was found before either.
        restore(write_);
        restore(read_);
    }
    state_ = State::inactive;
    input_next_ = input_end_ = 0;
    queue_.clear();
    queue_front_ = 0;
}

void StreamLine::drain_output()
{
    using Clock = std::chrono::steady_clock;
    auto last_progress = Clock::now();
    while (line_output_waiting() && !abandon_waits_()) {
        const std::size_t before = queue_.size() - queue_front_;
        line_push_output();
        if (!line_output_waiting()) return;
        if (queue_.size() - queue_front_ < before) {
            last_progress = Clock::now();
        } else if (Clock::now() - last_progress >= kDrainStall) {
            return;
        }
        pollfd wait{write_.fd, POLLOUT, 0};
        ::poll(&wait, 1, kDrainStepMs);
    }
}

void StreamLine::line_purge_input()
{
    input_next_ = input_end_ = 0;
    std::size_t discarded = 0;
    while (state_ == State::open && discarded < kPurgeLimit) {
        fill_input();
        if (input_end_ == 0) break;
        discarded += input_end_;
        input_next_ = input_end_ = 0;
    }
}

std::int16_t StreamLine::line_has_input()
{
    if (state_ != State::open) return 0;
    // Bytes already read in were received before any loss of the carrier that a look now could find; looking
    // only when they are used up spares a system call per byte to a caller who types fast or floods.
    if (input_next_ < input_end_) return 1;
    refresh_carrier();
    if (state_ != State::open) return 0;
    fill_input();
    return state_ == State::open && input_next_ < input_end_ ? 1 : 0;
}

std::uint8_t StreamLine::line_read_byte() { return input_next_ < input_end_ ? input_[input_next_++] : 0; }

std::int16_t StreamLine::line_carrier_lost()
{
    refresh_carrier();
    return state_ == State::carrier_lost ? 1 : 0;
}

void StreamLine::line_send(std::string_view bytes)
{
    if (state_ != State::open) return;
    line_push_output();
    if (!line_output_waiting()) bytes.remove_prefix(write_now(bytes));
    while (!bytes.empty() && state_ == State::open) {
        const std::size_t queued = queue_.size() - queue_front_;
        if (queued < output_queue_limit) {
            const std::size_t taken = std::min(bytes.size(), output_queue_limit - queued);
            queue_.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
        } else {
            if (!wait_until_writable()) return;
            line_push_output();
        }
    }
}

std::size_t StreamLine::write_now(std::string_view bytes)
{
    std::size_t taken = 0;
    while (taken < bytes.size() && state_ == State::open) {
        const char* from = bytes.data() + taken;
        const std::size_t size = bytes.size() - taken;
        const ssize_t written = retry_eintr([&] {
            return write_.socket ? ::send(write_.fd, from, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : ::write(write_.fd, from, size);
        });
        if (written > 0) {
            taken += static_cast<std::size_t>(written);
        } else if (written < 0 && !carrier_error(errno)) {
            break;
        } else {
            // EPIPE, ECONNRESET, EIO: the caller is gone.
            lose_carrier();
        }
    }
    return taken;
}

void StreamLine::line_push_output()
{
    if (!line_output_waiting()) return;
    queue_front_ += write_now(std::string_view(queue_).substr(queue_front_));
    if (state_ != State::open || queue_front_ == queue_.size()) {
        queue_.clear();
        queue_front_ = 0;
    } else if (queue_front_ >= queue_.size() / 2) {
        queue_.erase(0, queue_front_);
        queue_front_ = 0;
    }
}

bool StreamLine::line_output_waiting() { return state_ == State::open && queue_front_ < queue_.size(); }

int StreamLine::output_wait_handle() const
{
    return state_ == State::open && queue_front_ < queue_.size() ? write_.fd : -1;
}

bool StreamLine::wait_until_writable()
{
    for (;;) {
        refresh_carrier();
        if (state_ != State::open || abandon_waits_()) return false;
        pollfd wait{write_.fd, POLLOUT, 0};
        const int ready = ::poll(&wait, 1, kWriteWaitMs);
        if ((ready < 0 && errno != EINTR) || (ready > 0 && (wait.revents & kHungUp) != 0)) {
            lose_carrier();
            return false;
        }
        if (ready > 0 && (wait.revents & POLLOUT) != 0) return true;
    }
}

void StreamLine::refresh_carrier()
{
    if (state_ != State::open) return;
    pollfd checks[2] = {{read_.fd, POLLIN, 0}, {write_.fd, 0, 0}};
    const nfds_t count = one_descriptor_ ? 1 : 2;
    if (retry_eintr([&] { return ::poll(checks, count, 0); }) < 0) {
        lose_carrier();
        return;
    }
    // A socket whose peer has gone shows POLLHUP only once both directions are shut; its end of file and
    // reset are found by reading and writing. A pipe or a hung-up terminal shows it here.
    for (nfds_t i = 0; i < count; ++i)
        if ((checks[i].revents & kHungUp) != 0) lose_carrier();
}

void StreamLine::fill_input()
{
    input_next_ = input_end_ = 0;
    const ssize_t got = retry_eintr([&] {
        return read_.socket ? ::recv(read_.fd, input_.data(), input_.size(), MSG_DONTWAIT)
                            : ::read(read_.fd, input_.data(), input_.size());
    });
    if (got > 0) {
        input_end_ = static_cast<std::size_t>(got);
    } else if (got == 0 || carrier_error(errno)) {
        lose_carrier();
    }
}

int StreamLine::wait_handle() const { return state_ == State::open ? read_.fd : -1; }

std::string StreamLine::open_problem() const { return problem_; }

} // namespace pegola::line
