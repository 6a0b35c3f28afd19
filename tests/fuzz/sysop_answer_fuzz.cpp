// pegola-sysop's reading of what a socket in the door's folder sends, which may be anybody's listener:
// a "who" answer of any bytes becomes a table of one heading and one row, in UTF-8, with no control
// byte; a drawing of any bytes is refused or drawn on the sysop's terminal (a pty here) with nothing
// but the text and the cursor and colour sequences of a drawing.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "door/terminal/console_protocol.h"
#include "door/terminal/tty_host_terminal.h"
#include "sysop/who.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;
namespace protocol = terminal::console_protocol;

namespace {

// The code points of the text, which must be valid UTF-8.
std::u32string decoded(std::string_view utf8)
{
    std::u32string points;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        const int length = byte < 0x80           ? 1
                           : (byte >> 5) == 0x6  ? 2
                           : (byte >> 4) == 0xE  ? 3
                           : (byte >> 3) == 0x1E ? 4
                                                 : 0;
        fuzz::require(length > 0 && at + static_cast<std::size_t>(length) <= utf8.size(), "not UTF-8");
        char32_t point = length == 1 ? byte : byte & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(i)]);
            fuzz::require((next & 0xC0) == 0x80, "not UTF-8");
            point = (point << 6) | (next & 0x3F);
        }
        points += point;
        at += static_cast<std::size_t>(length);
    }
    return points;
}

bool is_control(char32_t point) { return point < 0x20 || (point >= 0x7F && point <= 0x9F); }

void check_table(std::string_view answer)
{
    const auto summary = protocol::summary_of(answer);
    if (!summary) return;
    const std::string table = sysop::who_table({*summary});
    std::size_t lines = 0;
    for (char32_t point : decoded(table)) {
        if (point == U'\n') ++lines;
        else fuzz::require(!is_control(point), "a control in who's table");
    }
    fuzz::require(lines == 2 && table.ends_with('\n'), "who's table is not a heading and one row");
}

// The sysop's terminal: a pty of 80x25, opened once.
struct SysopTerminal {
    SysopTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) std::abort();
        winsize size{};
        size.ws_row = terminal::screen_rows;
        size.ws_col = terminal::screen_cols;
        ::ioctl(slave, TIOCSWINSZ, &size);
    }
    // What drawing the grid sends the terminal, read while it is drawn: a whole frame does not fit the
    // pty's buffer, and a frame the terminal does not take in time would be dropped part way.
    std::string drawn(const terminal::ScreenGrid& grid)
    {
        std::string bytes;
        std::atomic<bool> drawing{true};
        std::thread reader([&] {
            char chunk[65536];
            for (;;) {
                pollfd wait{master, POLLIN, 0};
                const bool ready = ::poll(&wait, 1, 5) == 1;
                const ssize_t got = ready ? ::read(master, chunk, sizeof chunk) : 0;
                if (got > 0) bytes.append(chunk, static_cast<std::size_t>(got));
                else if (!drawing) return;
            }
        });
        {
            terminal::TtyHostTerminal screen(slave, slave);
            screen.present(grid);
            screen.restore();
        }
        drawing = false;
        reader.join();
        return bytes;
    }
    int master = -1;
    int slave = -1;
};

// ESC only as the start of a control sequence (ESC [, parameters, one final byte); no other control but
// the line's own CR and LF, and no C1 control among the characters.
void check_drawing(std::string_view bytes)
{
    const std::u32string points = decoded(bytes);
    for (std::size_t at = 0; at < points.size(); ++at) {
        const char32_t point = points[at];
        if (point == U'\r' || point == U'\n') continue;
        if (point != 0x1B) {
            fuzz::require(!is_control(point), "a control byte drawn as it came");
            continue;
        }
        fuzz::require(at + 1 < points.size() && points[at + 1] == U'[', "ESC that starts no control sequence");
        at += 2;
        while (at < points.size() && points[at] >= 0x30 && points[at] <= 0x3F) ++at;
        fuzz::require(at < points.size() && points[at] >= 0x40 && points[at] <= 0x7E, "a control sequence left open");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytes_of(data, size);
    check_table(bytes);

    // The drawing: the input as its first bytes, the rest blanks; and the input as it came.
    std::string snapshot(bytes.substr(0, protocol::snapshot_size));
    snapshot.resize(protocol::snapshot_size, ' ');
    static SysopTerminal sysop;
    for (const std::string_view candidate : {std::string_view(snapshot), bytes}) {
        const auto grid = protocol::grid_of(candidate);
        if (!grid) continue;
        fuzz::require(protocol::snapshot_of(*grid) == candidate, "a drawing read back otherwise than sent");
        check_drawing(sysop.drawn(*grid));
    }
    return 0;
}
