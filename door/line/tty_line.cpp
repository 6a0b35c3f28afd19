#include "door/line/tty_line.h"
#include "door/base/last_resort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "core/system_call.h"

namespace pegola::line {
namespace {

// What a FOSSIL driver answers at initialisation when it is present.
constexpr std::int16_t kFossilPresent = 0x1954;

// One wait for room in a full output queue; between two waits the carrier and abandon_waits are looked at again.
constexpr int kWriteWaitMs = 100;

// Closing lets queued output (the line's own queue and the kernel's) drain for as long as it keeps moving, but no
// longer than this without progress.
constexpr auto kDrainStall = std::chrono::seconds(1);
constexpr auto kDrainStep = std::chrono::milliseconds(10);

// What poll() reports on a tty that has been hung up.
constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

constexpr cc_t kXon = 0x11;
constexpr cc_t kXoff = 0x13;

struct Rate {
    std::int32_t baud;
    speed_t speed;
};
constexpr Rate kRates[] = {{300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
                           {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

using core::retry_eintr;

std::string system_error_text(int error) { return std::strerror(error); }

std::string device_for_com(int number)
{
    const std::string variable = "PEGOLA_COM" + std::to_string(number);
    if (const char* named = std::getenv(variable.c_str()); named != nullptr && *named != '\0') return named;
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::optional<unsigned> ttys_index(const std::string& name)
{
    constexpr std::string_view prefix = "ttyS";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    unsigned index = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        index = index * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return index;
}

// The ttyS device whose UART sits at the I/O address, or empty text. The kernel publishes each port's address
// in sysfs (the value TIOCGSERIAL reports); reading it there spares opening every other serial port, which
// would raise DTR on lines that may belong to other nodes and, with the default HUPCL, drop it again.
std::string device_at_address(unsigned address)
{
    std::error_code error;
    std::optional<unsigned> best;
    for (std::filesystem::directory_iterator entries("/sys/class/tty", error), end; !error && entries != end;
         entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().string();
        const auto index = ttys_index(name);
        if (!index || (best && *best < *index)) continue;
        std::ifstream port_file(entry.path() / "port");
        std::string text;
        if (!(port_file >> text)) continue;
        char* rest = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &rest, 0);
        if (rest != text.c_str() && *rest == '\0' && value == address) best = index;
    }
    return best ? "/dev/ttyS" + std::to_string(*best) : std::string();
}

// A pty has no modem lines: whatever TIOCMGET might answer there, DCD means nothing, and only a hang-up of
// the other end tells that the caller is gone. Today's kernels refuse TIOCMGET on a pty anyway; the device
// numbers are checked too so that a kernel answering it cannot make every visit end at once.
bool is_pty(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned device_major = major(status.st_rdev);
    constexpr unsigned kBsdPtySlaves = 3, kUnix98PtySlavesFirst = 136, kUnix98PtySlavesLast = 143;
    return device_major == kBsdPtySlaves ||
           (device_major >= kUnix98PtySlavesFirst && device_major <= kUnix98PtySlavesLast);
}

::termios raw_settings(const ::termios& found, std::int32_t baud, std::int16_t handshake)
{
    ::termios raw = found;
    // Every byte passes untouched both ways: the door sends code page 437 and its own escape sequences, and
    // the caller's control keys are keys, not signals. That needs all eight bits, so no parity either way.
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // HUPCL off: the last close of a tty with HUPCL drops DTR, and the modem hangs up on the caller, whom the
    // BBS still has to take back. CLOCAL stays as the BBS set it: clear on a modem line, the kernel hangs the
    // tty up when DCD drops and sends SIGHUP to the BBS, which may count on that; DCD is read here either way.
    raw.c_cflag &= ~(CSIZE | PARENB | CRTSCTS | HUPCL);
    raw.c_cflag |= CS8 | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if ((handshake & 1) != 0) {
        // The kernel takes XON and XOFF out of the input and pauses output between them, and sends XOFF
        // itself when its input buffer fills.
        raw.c_iflag |= IXON | IXOFF;
        raw.c_cc[VSTART] = kXon;
        raw.c_cc[VSTOP] = kXoff;
    }
    if ((handshake & 2) != 0) raw.c_cflag |= CRTSCTS;
    const auto rate = std::find_if(std::begin(kRates), std::end(kRates), [&](const Rate& r) { return r.baud == baud; });
    if (rate != std::end(kRates)) {
        ::cfsetispeed(&raw, rate->speed);
        ::cfsetospeed(&raw, rate->speed);
    }
    return raw;
}

} // namespace

TtyLine::TtyLine(std::function<bool()> abandon_waits) : abandon_waits_(std::move(abandon_waits))
{
    if (!abandon_waits_) abandon_waits_ = [] { return false; };
}

TtyLine::~TtyLine() { line_close(); }

void TtyLine::line_open(std::int16_t port, std::int16_t& irq, std::int16_t /*data_bits*/, std::int16_t /*parity*/,
                        std::int32_t baud, std::int16_t handshake, std::int16_t use_fossil)
{
    line_close();
    problem_.clear();
    if (inherited_) {
        if (use_fossil != 0) irq = kFossilPresent;
        take_inherited(baud, handshake);
        return;
    }
    if (port == 0) return;
    // There is no FOSSIL driver on Linux; the tty stands in for one, so the flag gets a present driver's answer.
    // The IRQ is otherwise the kernel's business: its driver already owns the port's interrupt.
    if (use_fossil != 0) irq = kFossilPresent;

    std::string path;
    if (port >= 1 && port <= 4) {
        path = device_for_com(port);
    } else {
        const unsigned address = static_cast<std::uint16_t>(port);
        path = device_at_address(address);
        if (path.empty()) {
            char text[64];
            std::snprintf(text, sizeof text, "No serial port at I/O address 0x%X", address);
            refuse(text);
            return;
        }
    }
    open_device(path, baud, handshake);
}

void TtyLine::open_device(const std::string& path, std::int32_t baud, std::int16_t handshake)
{
    // O_NONBLOCK: without it, opening a modem line whose CLOCAL is clear waits for DCD, and a read or write
    // could wait inside the kernel (for input, for XON, for CTS) where neither a lost carrier nor a request to
    // hang up can end it. O_NOCTTY: the caller's line must not become the door's controlling terminal.
    const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        refuse("Cannot open " + path + ": " + system_error_text(errno));
        return;
    }
    if (!set_up(fd, path, baud, handshake)) ::close(fd);
}

void TtyLine::use_inherited(int fd)
{
    line_close();
    inherited_ = true;
    inherited_fd_ = fd;
}

void TtyLine::take_inherited(std::int32_t baud, std::int16_t handshake)
{
    const std::string name = "handle " + std::to_string(inherited_fd_);
    const int flags = inherited_fd_ < 0 ? -1 : ::fcntl(inherited_fd_, F_GETFL);
    if (flags < 0) {
        refuse("Cannot use " + name + ": " + system_error_text(inherited_fd_ < 0 ? EBADF : errno));
        return;
    }
    if (!::isatty(inherited_fd_)) {
        refuse("Cannot use " + name + " as a serial line: it is not a terminal");
        return;
    }
    // The open file is shared with the BBS: O_NONBLOCK is the door's for the visit only.
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(inherited_fd_, F_SETFL, flags | O_NONBLOCK) == 0) inherited_flags_ = flags;
    if (!set_up(inherited_fd_, name, baud, handshake) && inherited_flags_ >= 0) {
        ::fcntl(inherited_fd_, F_SETFL, inherited_flags_);
        inherited_flags_ = -1;
    }
}

bool TtyLine::set_up(int fd, const std::string& name, std::int32_t baud, std::int16_t handshake)
{
    auto found = std::make_unique<::termios>();
    if (retry_eintr([&] { return ::tcgetattr(fd, found.get()); }) != 0) {
        refuse("Cannot use " + name + " as a serial line: " + system_error_text(errno));
        return false;
    }
    const ::termios raw = raw_settings(*found, baud, handshake);
    if (retry_eintr([&] { return ::tcsetattr(fd, TCSANOW, &raw); }) != 0) {
        refuse("Cannot set up " + name + ": " + system_error_text(errno));
        return false;
    }

    fd_ = fd;
    saved_settings_ = std::move(found);
    last_resort_slot_ = last_resort::remember({fd_, *saved_settings_});
    state_ = State::open;
    int lines = 0;
    modem_lines_ = !is_pty(fd_) && retry_eintr([&] { return ::ioctl(fd_, TIOCMGET, &lines); }) == 0;
    if (modem_lines_) {
        raised_modem_lines_ = (TIOCM_DTR | TIOCM_RTS) & ~lines;
        if (raised_modem_lines_ != 0) retry_eintr([&] { return ::ioctl(fd_, TIOCMBIS, &raised_modem_lines_); });
    }
    return true;
}

void TtyLine::refuse(std::string problem)
{
    problem_ = std::move(problem);
    state_ = State::carrier_lost;
}

void TtyLine::line_close()
{
    if (fd_ >= 0) {
        if (state_ == State::open) drain_output();
        // TCSANOW, not TCSADRAIN: a drain that waits has no time limit, and on a line held by XOFF or a low
        // CTS it never ends, so the door would never hand the caller back. drain_output has had its chance.
        // A HUPCL of the BBS's own comes back with the rest and cannot hang up here: set while a call is up, it
        // means another process still holds the line open (its last close would have dropped DTR), so this
        // close is not the last one.
        retry_eintr([&] { return ::tcsetattr(fd_, TCSANOW, saved_settings_.get()); });
        last_resort::forget(last_resort_slot_);
        last_resort_slot_ = -1;
        // DTR and RTS go back to how the BBS left them; with DTR up at opening, as on any live call, it stays up.
        if (raised_modem_lines_ != 0) retry_eintr([&] { return ::ioctl(fd_, TIOCMBIC, &raised_modem_lines_); });
        if (!inherited_) ::close(fd_);
    }
    if (inherited_flags_ >= 0) ::fcntl(inherited_fd_, F_SETFL, inherited_flags_);
    inherited_flags_ = -1;
    fd_ = -1;
    state_ = State::inactive;
    modem_lines_ = false;
    raised_modem_lines_ = 0;
    saved_settings_.reset();
    input_next_ = input_end_ = 0;
    output_.clear();
    output_next_ = 0;
}

void TtyLine::drain_output()
{
    using Clock = std::chrono::steady_clock;
    auto left = [this] {
        int in_kernel = 0;
        if (retry_eintr([&] { return ::ioctl(fd_, TIOCOUTQ, &in_kernel); }) != 0) in_kernel = 0;
        return output_.size() - output_next_ + static_cast<std::size_t>(std::max(in_kernel, 0));
    };
    std::size_t before = left();
    auto last_progress = Clock::now();
    while (before > 0 && !abandon_waits_()) {
        refresh_carrier();
        if (state_ != State::open) return;
        std::this_thread::sleep_for(kDrainStep);
        line_push_output();
        if (state_ != State::open) return;
        const std::size_t now = left();
        if (now < before) {
            last_progress = Clock::now();
        } else if (Clock::now() - last_progress >= kDrainStall) {
            return;
        }
        before = now;
    }
}

void TtyLine::line_purge_input()
{
    if (fd_ >= 0) retry_eintr([&] { return ::tcflush(fd_, TCIFLUSH); });
    input_next_ = input_end_ = 0;
}

std::int16_t TtyLine::line_has_input()
{
    refresh_carrier();
    if (state_ != State::open) return 0;
    if (input_next_ == input_end_) fill_input();
    return state_ == State::open && input_next_ < input_end_ ? 1 : 0;
}

std::uint8_t TtyLine::line_read_byte() { return input_next_ < input_end_ ? input_[input_next_++] : 0; }

std::int16_t TtyLine::line_carrier_lost()
{
    refresh_carrier();
    return state_ == State::carrier_lost ? 1 : 0;
}

void TtyLine::line_send(std::string_view bytes)
{
    refresh_carrier();
    if (state_ != State::open) return;
    // Whatever was queued goes first; only behind an empty queue may new bytes go straight to the device.
    line_push_output();
    if (output_next_ == output_.size()) write_what_fits(bytes);
    while (state_ == State::open && !bytes.empty()) {
        const std::size_t queued = output_.size() - output_next_;
        if (queued < output_queue_limit) {
            if (output_next_ > 0) {
                output_.erase(0, output_next_);
                output_next_ = 0;
            }
            const std::size_t taken = std::min(bytes.size(), output_queue_limit - queued);
            output_.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
        } else {
            if (!wait_until_writable()) return;
            line_push_output();
        }
    }
}

void TtyLine::line_push_output()
{
    if (state_ != State::open || output_next_ == output_.size()) return;
    std::string_view queued(output_);
    queued.remove_prefix(output_next_);
    const std::size_t before = queued.size();
    write_what_fits(queued);
    if (state_ != State::open) return;
    output_next_ += before - queued.size();
    if (output_next_ == output_.size()) {
        output_.clear();
        output_next_ = 0;
    }
}

bool TtyLine::line_output_waiting()
{
    if (output_next_ == output_.size()) return false;
    refresh_carrier();
    return state_ == State::open;
}

int TtyLine::output_wait_handle() const { return state_ == State::open && output_next_ < output_.size() ? fd_ : -1; }

void TtyLine::write_what_fits(std::string_view& bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = retry_eintr([&] { return ::write(fd_, bytes.data(), bytes.size()); });
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            // EIO is the hung-up tty; any other refusal is a line that will not carry bytes either. No SIGPIPE
            // can come of it: only pipes and sockets raise that, and opening refuses what is not a terminal.
            lose_carrier();
            return;
        }
    }
}

bool TtyLine::wait_until_writable()
{
    for (;;) {
        refresh_carrier();
        if (state_ != State::open || abandon_waits_()) return false;
        pollfd wait{fd_, POLLOUT, 0};
        // EINTR goes round again: the signal may be the one that makes abandon_waits answer true.
        const int ready = ::poll(&wait, 1, kWriteWaitMs);
        if ((ready < 0 && errno != EINTR) || (ready > 0 && (wait.revents & kHungUp) != 0)) {
            lose_carrier();
            return false;
        }
        if (ready > 0 && (wait.revents & POLLOUT) != 0) return true;
    }
}

void TtyLine::lose_carrier()
{
    state_ = State::carrier_lost;
    // Nobody is there to take them.
    output_.clear();
    output_next_ = 0;
}

void TtyLine::refresh_carrier()
{
    if (state_ != State::open) return;
    pollfd check{fd_, POLLIN, 0};
    if (retry_eintr([&] { return ::poll(&check, 1, 0); }) < 0 || (check.revents & kHungUp) != 0) {
        lose_carrier();
        return;
    }
    if (!modem_lines_) return;
    int lines = 0;
    if (retry_eintr([&] { return ::ioctl(fd_, TIOCMGET, &lines); }) != 0 || (lines & TIOCM_CAR) == 0) lose_carrier();
}

void TtyLine::fill_input()
{
    const ssize_t got = retry_eintr([&] { return ::read(fd_, input_.data(), input_.size()); });
    if (got > 0) {
        input_next_ = 0;
        input_end_ = static_cast<std::size_t>(got);
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // End of file or EIO: the tty was hung up.
        lose_carrier();
    }
}

int TtyLine::wait_handle() const { return state_ == State::open ? fd_ : -1; }

std::string TtyLine::open_problem() const { return problem_; }

} // namespace pegola::line
