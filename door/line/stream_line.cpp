#include "door/line/stream_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/system_call.h"

namespace pegola::line {
namespace {

// A purge reads away what has arrived, but a caller who floods must not keep it reading for ever.
constexpr std::size_t kPurgeLimit = 64 * 1024;

using core::retry_eintr;

} // namespace

StreamLine::StreamLine(int read_fd, int write_fd, std::function<bool()> abandon_waits)
    : ByteChannel(std::move(abandon_waits)), read_fd_(read_fd), write_fd_(write_fd)
{
}

StreamLine::~StreamLine() { line_close(); }

void StreamLine::line_open(const LineSettings&, std::int16_t&)
{
    line_close();
    clear_problem();
    for (const int fd : {read_fd_, write_fd_}) {
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) {
            refuse("Handle " + std::to_string(fd) + " is not open: " + std::strerror(fd < 0 ? EBADF : errno));
            return;
        }
    }
    // Both sides' flags are read before either is changed: 0 and 1 are often one open file, whose flags the
    // second look would find changed already.
    const int read_flags = ::fcntl(read_fd_, F_GETFL);
    const int write_flags = ::fcntl(write_fd_, F_GETFL);
    attach(read_fd_, write_fd_);
    // A socket is written and read with MSG_DONTWAIT; anything else needs O_NONBLOCK on the open file.
    if (!read_is_socket()) read_found_.make_non_blocking(read_fd_, read_flags);
    if (!write_is_socket()) write_found_.make_non_blocking(write_fd_, write_flags);
    set_terminal(read_fd_, read_found_);
    if (!one_file()) set_terminal(write_fd_, write_found_);
    if (write_is_socket()) send_without_delay(write_fd_);
}

void StreamLine::send_without_delay(int fd)
{
    // A screen goes out in several writes. With Nagle's rule on (a board may hand its socket over so), each after
    // the first waits for the caller's delayed acknowledgement, some 40 ms. Not TCP (a Unix socket): no such rule.
    int found = 0;
    socklen_t size = sizeof found;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &found, &size) != 0 || found != 0) return;
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) delay_found_on_ = fd;
}

void StreamLine::set_terminal(int fd, FoundSettings& found)
{
    if (!::isatty(fd)) return;
    ::termios terminal{};
    if (retry_eintr([&] { return ::tcgetattr(fd, &terminal); }) != 0) return;
    found.set_terminal(fd, terminal, raw_mode(terminal));
}

void StreamLine::line_close()
{
    if (carrying()) drain_output();
    // The write side first: when both are one open file, the read side holds what was found before either.
    write_found_.put_back();
    read_found_.put_back();
    if (delay_found_on_ >= 0) {
        const int off = 0;
        ::setsockopt(delay_found_on_, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
        delay_found_on_ = -1;
    }
    detach();
}

void StreamLine::line_purge_input() { read_away(kPurgeLimit); }

} // namespace pegola::line
