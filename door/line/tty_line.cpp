#include "door/line/tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/system_call.h"

namespace pegola::line {
namespace {

// What a FOSSIL driver answers at initialisation when it is present.
constexpr std::int16_t kFossilPresent = 0x1954;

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

// The rate of settings in bits per second; 0 for one the table does not hold.
std::int32_t baud_of(const ::termios& settings)
{
    const speed_t speed = ::cfgetispeed(&settings);
    const auto rate =
        std::find_if(std::begin(kRates), std::end(kRates), [&](const Rate& r) { return r.speed == speed; });
    return rate == std::end(kRates) ? 0 : rate->baud;
}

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

// The first word of a one-line sysfs file ("0x3f8"), or empty text when it cannot be read or is longer
// than any address is written. Read by hand: a file stream would link the C++ locales into the door, whose
// tables every start relocates.
std::string first_word_of(const std::filesystem::path& path)
{
    const core::Descriptor file = core::open_file(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!file.is_open()) return {};
    char bytes[64];
    const ssize_t got = retry_eintr([&] { return ::read(file.get(), bytes, sizeof bytes); });
    if (got <= 0 || static_cast<std::size_t>(got) == sizeof bytes) return {};
    const std::string_view text(bytes, static_cast<std::size_t>(got));
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_first_of(blanks, start) - start));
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
        const std::string text = first_word_of(entry.path() / "port");
        if (text.empty()) continue;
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

::termios raw_settings(const ::termios& found, const LineSettings& settings)
{
    ::termios raw = raw_mode(found);
    // HUPCL off: the last close of a tty with HUPCL drops DTR, and the modem hangs up on the caller, whom the
    // BBS still has to take back. CLOCAL stays as the BBS set it: clear on a modem line, the kernel hangs the
    // tty up when DCD drops and sends SIGHUP to the BBS, which may count on that; DCD is read here either way.
    raw.c_cflag &= ~(CRTSCTS | HUPCL);
    if ((settings.handshake & 1) != 0) {
        // The kernel takes XON and XOFF out of the input and pauses output between them, and sends XOFF
        // itself when its input buffer fills.
        raw.c_iflag |= IXON | IXOFF;
        raw.c_cc[VSTART] = kXon;
        raw.c_cc[VSTOP] = kXoff;
    }
    if ((settings.handshake & 2) != 0) raw.c_cflag |= CRTSCTS;
    const auto rate =
        std::find_if(std::begin(kRates), std::end(kRates), [&](const Rate& r) { return r.baud == settings.baud; });
    if (rate != std::end(kRates)) {
        ::cfsetispeed(&raw, rate->speed);
        ::cfsetospeed(&raw, rate->speed);
    }
    return raw;
}

} // namespace

TtyLine::TtyLine(std::function<bool()> abandon_waits) : ByteChannel(std::move(abandon_waits)) {}

TtyLine::~TtyLine() { line_close(); }

void TtyLine::line_open(const LineSettings& settings, std::int16_t& irq)
{
    line_close();
    clear_problem();
    if (!inherited_ && settings.port == 0) return;
    // There is no FOSSIL driver on Linux; the tty stands in for one, so the flag gets a present driver's answer.
    // The IRQ is otherwise the kernel's business: its driver already owns the port's interrupt.
    if (settings.use_fossil != 0) irq = kFossilPresent;
    if (inherited_) {
        take_inherited(settings);
        return;
    }

    std::string path;
    if (settings.port >= 1 && settings.port <= 4) {
        path = device_for_com(settings.port);
    } else {
        const unsigned address = static_cast<std::uint16_t>(settings.port);
        path = device_at_address(address);
        if (path.empty()) {
            char text[64];
            std::snprintf(text, sizeof text, "No serial port at I/O address 0x%X", address);
            refuse(text);
            return;
        }
    }
    open_device(path, settings);
}

void TtyLine::open_device(const std::string& path, const LineSettings& settings)
{
    // O_NONBLOCK: without it, opening a modem line whose CLOCAL is clear waits for DCD, and a read or write
    // could wait inside the kernel (for input, for XON, for CTS) where neither a lost carrier nor a request to
    // hang up can end it. O_NOCTTY: the caller's line must not become the door's controlling terminal.
    const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        refuse("Cannot open " + path + ": " + system_error_text(errno));
        return;
    }
    if (!set_up(fd, path, settings)) ::close(fd);
}

void TtyLine::use_inherited(int fd)
{
    line_close();
    inherited_ = true;
    inherited_fd_ = fd;
}

void TtyLine::take_inherited(const LineSettings& settings)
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
    found_.make_non_blocking(inherited_fd_, flags);
    if (!set_up(inherited_fd_, name, settings)) found_.put_back();
}

bool TtyLine::set_up(int fd, const std::string& name, const LineSettings& settings)
{
    ::termios found{};
    if (retry_eintr([&] { return ::tcgetattr(fd, &found); }) != 0) {
        refuse("Cannot use " + name + " as a serial line: " + system_error_text(errno));
        return false;
    }
    const ::termios raw = raw_settings(found, settings);
    if (!found_.set_terminal(fd, found, raw)) {
        refuse("Cannot set up " + name + ": " + system_error_text(errno));
        return false;
    }
    fd_ = fd;
    attach(fd, fd);
    int lines = 0;
    modem_lines_ = !is_pty(fd_) && retry_eintr([&] { return ::ioctl(fd_, TIOCMGET, &lines); }) == 0;
    speed_ = is_pty(fd_) ? 0 : baud_of(raw);
    if (modem_lines_) {
        raised_modem_lines_ = (TIOCM_DTR | TIOCM_RTS) & ~lines;
        if (raised_modem_lines_ != 0) retry_eintr([&] { return ::ioctl(fd_, TIOCMBIS, &raised_modem_lines_); });
    }
    return true;
}

void TtyLine::line_close()
{
    if (fd_ >= 0) {
        if (carrying()) drain_output();
        // TCSANOW, not TCSADRAIN: a drain that waits has no time limit, and on a line held by XOFF or a low
        // CTS it never ends, so the door would never hand the caller back. drain_output has had its chance.
        // A HUPCL of the BBS's own comes back with the rest and cannot hang up here: set while a call is up, it
        // means another process still holds the line open (its last close would have dropped DTR), so this
        // close is not the last one.
        found_.put_back();
        // DTR and RTS go back to how the BBS left them; with DTR up at opening, as on any live call, it stays up.
        if (raised_modem_lines_ != 0) retry_eintr([&] { return ::ioctl(fd_, TIOCMBIC, &raised_modem_lines_); });
        if (!inherited_) ::close(fd_);
    }
    found_.put_back();
    fd_ = -1;
    modem_lines_ = false;
    speed_ = 0;
    raised_modem_lines_ = 0;
    detach();
}

std::size_t TtyLine::held_by_device()
{
    int in_kernel = 0;
    if (retry_eintr([&] { return ::ioctl(fd_, TIOCOUTQ, &in_kernel); }) != 0) return 0;
    return static_cast<std::size_t>(std::max(in_kernel, 0));
}

void TtyLine::line_purge_input()
{
    if (fd_ >= 0) retry_eintr([&] { return ::tcflush(fd_, TCIFLUSH); });
    discard_read_in();
}

bool TtyLine::carrier_signal_present()
{
    if (!modem_lines_) return true;
    int lines = 0;
    return retry_eintr([&] { return ::ioctl(fd_, TIOCMGET, &lines); }) == 0 && (lines & TIOCM_CAR) != 0;
}

} // namespace pegola::line
