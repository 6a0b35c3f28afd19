#include "door/terminal/tty_host_terminal.h"
#include "door/base/last_resort.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/system_call.h"
#include "door/line/code_page_437.h"
#include "door/terminal/key_framer.h"

namespace pegola::terminal {

namespace {

// A signal handler may touch nothing but a volatile sig_atomic_t, so the one resize handler of the
// process counts resizes there. A count rather than a flag, so that each terminal object notices
// every resize by itself, whichever of them presents first.
volatile std::sig_atomic_t resize_count = 0;

void note_resize(int) { resize_count = resize_count == SIG_ATOMIC_MAX ? 0 : resize_count + 1; }

// Autowrap goes off so that a glyph in the last column of the terminal never scrolls it. The door draws
// on the terminal's own screen, not the alternate one, so that its last screen (the closing lines, a
// dropped carrier, a failure report) stays for the sysop to read after the door has gone.
constexpr std::string_view enter_screen = "\x1b[?7l";
constexpr std::string_view leave_screen = "\x1b[0m\x1b[?25h\x1b[?7h";

// PC colours run black, blue, green, cyan, red, magenta, brown, grey; ANSI swaps blue with red and
// cyan with yellow.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int number)
{
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

void append_cursor_position(std::string& out, int row, int col)
{
    out += "\x1b[";
    append_number(out, row);
    out += ';';
    append_number(out, col);
    out += 'H';
}

void append_colours(std::string& out, int foreground, int background)
{
    out += "\x1b[";
    append_number(out, foreground < 8 ? 30 + ansi_colour[foreground] : 90 + ansi_colour[foreground - 8]);
    out += ';';
    append_number(out, 40 + ansi_colour[background]);
    out += 'm';
}

int set_attributes(int fd, const termios& settings)
{
    return core::retry_eintr([&] { return ::tcsetattr(fd, TCSANOW, &settings); });
}

} // namespace

TtyHostTerminal::TtyHostTerminal(int input_fd, int output_fd, std::chrono::milliseconds write_patience)
    : input_fd_(input_fd), output_fd_(output_fd), write_patience_(write_patience)
{
    if (::isatty(input_fd_) != 1 || ::isatty(output_fd_) != 1) return;
    if (::tcgetattr(input_fd_, &saved_termios_) != 0) return;
    termios raw = saved_termios_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // A read returns at once with what has arrived, so reading keys can never block the door.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (set_attributes(input_fd_, raw) != 0) return;
    terminal_ = true;
    active_ = true;

    // A terminal that stops taking output (a frozen remote session) must not stop the door, so writes
    // do not block; the descriptor's flags are shared with the shell, and restore() puts them back.
    saved_output_flags_ = ::fcntl(output_fd_, F_GETFL);
    if (saved_output_flags_ != -1) ::fcntl(output_fd_, F_SETFL, saved_output_flags_ | O_NONBLOCK);
    last_resort_slot_ = last_resort::remember(last_resort::Restore(input_fd_, saved_termios_)
                                                  .with_flags(output_fd_, saved_output_flags_)
                                                  .with_farewell(output_fd_, leave_screen));

    struct sigaction on_resize {};
    on_resize.sa_handler = note_resize;
    sigemptyset(&on_resize.sa_mask);
    on_resize.sa_flags = SA_RESTART;
    resize_handler_installed_ = ::sigaction(SIGWINCH, &on_resize, &saved_resize_action_) == 0;
    seen_resizes_ = resize_count;
    size_ = query_size().value_or(Size{});

    if (write_all(enter_screen, write_patience_) == WriteResult::dead) dead_ = true;
}

TtyHostTerminal::~TtyHostTerminal() { restore(); }

void TtyHostTerminal::restore() noexcept
{
    if (!active_) return;
    active_ = false;
    if (!dead_) {
        // What follows the door (the shell, the BBS) starts on the line below its screen. Built without
        // allocating: this also runs when the door has run out of memory.
        char leave[64];
        const int length =
            std::snprintf(leave, sizeof leave, "%.*s\x1b[%d;1H\r\n", static_cast<int>(leave_screen.size()),
                          leave_screen.data(), std::min(size_.rows, screen_rows));
        if (length > 0 && static_cast<std::size_t>(length) < sizeof leave)
            write_all(std::string_view(leave, static_cast<std::size_t>(length)), write_patience_);
        else write_all(leave_screen, write_patience_);
    }
    if (saved_output_flags_ != -1) ::fcntl(output_fd_, F_SETFL, saved_output_flags_);
    // Fails harmlessly on a terminal that has hung up, and there is nothing better to do then.
    set_attributes(input_fd_, saved_termios_);
    last_resort::forget(last_resort_slot_);
    if (resize_handler_installed_) ::sigaction(SIGWINCH, &saved_resize_action_, nullptr);
    held_keys_.clear();
}

int TtyHostTerminal::key_handle() const
{
    // A hung-up terminal stays readable for ever; handing it out would make the door's poll() spin.
    return active_ && !dead_ ? input_fd_ : -1;
}

std::optional<TtyHostTerminal::Size> TtyHostTerminal::query_size() const
{
    winsize window{};
    const int result = core::retry_eintr([&] { return ::ioctl(output_fd_, TIOCGWINSZ, &window); });
    // A pty nobody has sized reports 0 by 0; drawing everything is the better guess then.
    if (result != 0 || window.ws_row == 0 || window.ws_col == 0) return std::nullopt;
    return Size{window.ws_row, window.ws_col};
}

std::string TtyHostTerminal::size_notice() const
{
    if (!terminal_) return {};
    const Size size = query_size().value_or(size_);
    const int rows_shown = std::min(size.rows, screen_rows);
    const int cols_shown = std::min(size.cols, screen_cols);
    const int rows_hidden = screen_rows - rows_shown;
    const int cols_hidden = screen_cols - cols_shown;
    if (rows_hidden == 0 && cols_hidden == 0) return {};
    std::string hidden;
    if (cols_hidden > 0)
        hidden =
            cols_hidden == 1 ? "the rightmost column" : "the rightmost " + std::to_string(cols_hidden) + " columns";
    if (rows_hidden > 0) {
        if (!hidden.empty()) hidden += " and ";
        hidden += rows_hidden == 1 ? "the bottom row" : "the bottom " + std::to_string(rows_hidden) + " rows";
    }
    const bool plural = (rows_hidden > 0 && cols_hidden > 0) || rows_hidden > 1 || cols_hidden > 1;
    return "The door's screen is 80 columns by 25 rows; this terminal shows " + std::to_string(cols_shown) + " by " +
           std::to_string(rows_shown) + ", so " + hidden + (plural ? " are" : " is") +
           " hidden. Enlarge the window to see all of it.";
}

void TtyHostTerminal::present(const ScreenGrid& grid)
{
    if (!active_ || dead_) return;
    if (resize_count != seen_resizes_) {
        // After a resize the terminal may have moved or dropped what it showed: draw everything.
        seen_resizes_ = resize_count;
        size_ = query_size().value_or(Size{});
        redraw_due_ = true;
    }
    if (stalled_) {
        pollfd output{output_fd_, POLLOUT, 0};
        const int ready = core::retry_eintr([&] { return ::poll(&output, 1, 0); });
        if (ready <= 0 || (output.revents & POLLOUT) == 0) {
            if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) dead_ = true;
            return;
        }
        stalled_ = false;
    }

    frame_.clear();
    append_frame(grid, redraw_due_);
    if (frame_.empty()) return;
    switch (write_all(frame_, write_patience_)) {
    case WriteResult::written:
        shown_ = grid;
        redraw_due_ = false;
        break;
    case WriteResult::stalled:
        // Part of the frame may have been drawn, so nothing of what the terminal shows is known.
        stalled_ = true;
        redraw_due_ = true;
        break;
    case WriteResult::dead: dead_ = true; break;
    }
}

void TtyHostTerminal::append_frame(const ScreenGrid& grid, bool full)
{
    const int rows = std::min(size_.rows, screen_rows);
    const int cols = std::min(size_.cols, screen_cols);
    if (full) {
        // Also blanks whatever a larger terminal shows beyond the door's 80x25.
        frame_ += "\x1b[0m\x1b[2J";
        cursor_row_ = 0;
        cursor_col_ = 0;
        sgr_foreground_ = -1;
        sgr_background_ = -1;
    }
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols; ++col) {
            const Cell& cell = grid.at(row, col);
            if (!full && cell == shown_.at(row, col)) continue;
            if (row != cursor_row_ || col != cursor_col_) append_cursor_position(frame_, row, col);
            const int foreground = cell.attribute.foreground();
            const int background = cell.attribute.background();
            if (foreground != sgr_foreground_ || background != sgr_background_) {
                append_colours(frame_, foreground, background);
                sgr_foreground_ = foreground;
                sgr_background_ = background;
            }
            frame_ += line::cp437_to_utf8(cell.glyph);
            cursor_row_ = row;
            // Without autowrap the terminal's cursor stays in its last column; say unknown, to be safe.
            cursor_col_ = col == size_.cols ? 0 : col + 1;
        }
    }
    const bool cursor_fits =
        grid.cursor_row >= 1 && grid.cursor_row <= rows && grid.cursor_col >= 1 && grid.cursor_col <= cols;
    // A cursor that would sit outside what the terminal shows is hidden rather than shown wrongly.
    const bool cursor_visible = grid.cursor_visible && cursor_fits;
    if (cursor_visible && (grid.cursor_row != cursor_row_ || grid.cursor_col != cursor_col_)) {
        append_cursor_position(frame_, grid.cursor_row, grid.cursor_col);
        cursor_row_ = grid.cursor_row;
        cursor_col_ = grid.cursor_col;
    }
    if (full || cursor_visible != cursor_shown_) {
        frame_ += cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
        cursor_shown_ = cursor_visible;
    }
}

TtyHostTerminal::WriteResult TtyHostTerminal::write_all(std::string_view bytes,
                                                        std::chrono::milliseconds patience) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!bytes.empty()) {
        const ssize_t written = ::write(output_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return WriteResult::stalled;
            pollfd output{output_fd_, POLLOUT, 0};
            const int ready = ::poll(&output, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
            if (ready > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return WriteResult::dead;
            continue;
        }
        // EIO after a hang-up, or any other refusal: the terminal is gone.
        return WriteResult::dead;
    }
    return WriteResult::written;
}

void TtyHostTerminal::collect_keys(std::string& keys) { collect_keys(keys, std::chrono::steady_clock::now()); }

void TtyHostTerminal::collect_keys(std::string& keys, std::chrono::steady_clock::time_point now)
{
    if (!active_ || dead_) return;
    KeyFramer framer(held_keys_, KeyText::utf8, escape_timeout);
    bool hung_up = false;
    char buffer[512];
    // Bounded, so that a flood of pasted text cannot keep the door here.
    for (std::size_t total = 0; total < 64 * 1024;) {
        pollfd input{input_fd_, POLLIN, 0};
        const int ready = ::poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if ((input.revents & POLLIN) == 0) {
            hung_up = (input.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            break;
        }
        const ssize_t count = ::read(input_fd_, buffer, sizeof buffer);
        if (count > 0) {
            framer.take(std::string_view(buffer, static_cast<std::size_t>(count)), now);
            total += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Readable yet nothing to read is the end of input: the terminal has hung up, as with EIO.
        hung_up = true;
        break;
    }

    // A terminal that hung up sends no rest of anything: what it sent is framed as if the wait were over.
    const auto framed_at = hung_up ? now + escape_timeout : now;
    while (const std::optional<FramedKey> framed = framer.next_key(framed_at)) keys += framed->key;
    if (hung_up) {
        dead_ = true;
        held_keys_.clear();
    }
}

std::optional<std::chrono::steady_clock::time_point> TtyHostTerminal::keys_rest_due() const
{
    return held_keys_.rest_due();
}

} // namespace pegola::terminal
