/*
 * Runs TtyHostTerminal against a real pseudo-terminal and judges it by what a terminal emulator
 * would show. For drawing, a test presents a ScreenGrid at the slave end, reads the bytes at the
 * master, feeds them to a CallerScreen and compares glyphs, colours and cursor with the grid. For
 * keys the path is reversed: bytes are typed at the master and fetched with collect_keys(). The
 * remaining tests check the terminal settings and descriptor flags after the terminal is given
 * back, and how the class behaves on pipes, after a hang-up and when nobody reads its output.
 */
#include "door/terminal/tty_host_terminal.h"

#include "tests/support/caller_screen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pegola::terminal {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the terminal under test is the slave end, the test sits at the master as the
// sysop's terminal emulator would.
class Pty {
public:
    // A failed openpty() leaves both descriptors at -1 and is recorded without ending the test,
    // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
    Pty(int rows, int cols)
    {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty: " << errno;
    }
    ~Pty()
    {
        // Goes through close_master() so that a test which has already hung up does not close the
        // same descriptor number twice.
        close_master();
        if (slave_ >= 0) ::close(slave_);
    }
    // The object owns both descriptors, and a copy would close them a second time.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int slave() const { return slave_; }
    int master() const { return master_; }

    // Sets the size through the master; both ends share one window size, so the terminal at the
    // slave end reads the new one.
    void resize(int rows, int cols)
    {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    }

    // Hangs up the slave end while its descriptor stays open, as when the sysop's emulator goes
    // away. Calling it again does nothing, because master_ is then -1.
    void close_master()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // Types the bytes and waits until all of them can be read at the slave end.
    void type(std::string_view bytes)
    {
        write_fully(master_, bytes);
        // At most 100 polls of 50 ms, so about 5 seconds before the test is failed.
        for (int waits = 0; waits < 100; ++waits) {
            int queued = 0;
            // The count covers the whole input queue, so bytes left unread by an earlier call
            // would end the wait too soon; the tests collect the keys after each call. In line
            // mode, input without a line end is not counted on Linux, so the terminal under test
            // must have switched to raw mode first.
            ASSERT_EQ(::ioctl(slave_, FIONREAD, &queued), 0);
            if (queued >= static_cast<int>(bytes.size())) return;
            pollfd input{slave_, POLLIN, 0};
            ::poll(&input, 1, 50);
        }
        ADD_FAILURE() << "typed bytes did not arrive";
    }

    // Everything the terminal under test has written since the last call. A marker written behind it
    // at the slave end says where that ends, so no waiting on time is needed.
    std::string output()
    {
        // Writing and reading take place one after the other in the same thread, so the pending
        // output and the marker must fit in the pty together. The test that overfills the pty
        // calls the two halves separately and reads in a second thread.
        write_marker();
        return read_to_marker();
    }

    void write_marker() { write_fully(slave_, marker); }

    std::string read_to_marker()
    {
        std::string received;
        char buffer[4096];
        // Looks at the end of everything received, not of the last chunk, so a marker split over
        // two reads is still found. The size check has to come first: with fewer bytes than the
        // marker the unsigned subtraction would wrap and substr() would throw.
        while (received.size() < marker.size() ||
               std::string_view(received).substr(received.size() - marker.size()) != marker) {
            pollfd input{master_, POLLIN, 0};
            // The 5 seconds apply to each chunk, not to the whole output. On failure the caller
            // still gets what has arrived so far.
            if (::poll(&input, 1, 5000) <= 0) {
                ADD_FAILURE() << "no end of output";
                return received;
            }
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) {
                ADD_FAILURE() << "read from the master failed";
                return received;
            }
            received.append(buffer, static_cast<std::size_t>(count));
        }
        // Cuts the marker off, so a terminal that wrote nothing yields an empty string, which
        // several tests compare with.
        received.resize(received.size() - marker.size());
        return received;
    }

    // Static so that the pipe test can use it on a descriptor that belongs to no Pty.
    static void write_fully(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            // A write may take only part of the bytes; what was taken is dropped from the front
            // and the loop goes on with the rest.
            const ssize_t count = ::write(fd, bytes.data(), bytes.size());
            if (count > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(count));
            } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                // A non-blocking descriptor reports EAGAIN when the other end is full. This waits
                // up to 100 ms for room and tries again, as often as needed, so someone has to be
                // draining the other end.
                pollfd output{fd, POLLOUT, 0};
                ::poll(&output, 1, 100);
            } else {
                ADD_FAILURE() << "write failed: " << errno;
                return;
            }
        }
    }

private:
    // An application program command (ESC _ up to ESC \), which terminals take in without showing
    // anything. It has no line feed, so it arrives unchanged even after restore() has turned
    // output processing back on.
    static constexpr std::string_view marker = "\x1b_end of output\x1b\\";
    int master_ = -1;
    int slave_ = -1;
};

// What the sysop's terminal emulator of the given size shows: UTF-8, its own default colours, and an
// erase that leaves the cursor where it was.
testing::CallerScreen sysop_screen(int rows, int cols)
{
    return testing::CallerScreen(
        {.rows = rows, .cols = cols, .encoding = testing::CallerScreen::Encoding::utf8, .clear_homes_cursor = false});
}

// A cell drawn in these colours on purpose, not left in the terminal's default ones.
::testing::AssertionResult shows_colour(const testing::CallerScreen& screen, int row, int col, Attribute colour)
{
    const auto& shown = screen.at(row, col);
    // Equal colours are not enough: grey on black has to be asked for explicitly, because the
    // sysop's emulator may use any other pair as its defaults.
    if (shown.colour == colour && !shown.default_foreground && !shown.default_background)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << row << "," << col << ": colours " << shown.colour.foreground()
                                         << " on " << shown.colour.background()
                                         << (shown.default_foreground ? ", default foreground" : "")
                                         << (shown.default_background ? ", default background" : "");
}

// Byte 0 and a scan code, written out here so the codes are checked as well.
std::string scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// Zeroed first, so a failed tcgetattr() returns defined values besides failing the test.
termios settings_of(int fd)
{
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    return settings;
}

// Compares field by field, since a memcmp() would take in the padding of the struct, whose bytes
// mean nothing.
bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The code page 437 bytes of the glyphs the sample shows.
constexpr std::uint8_t light_shade = 0xB0;
constexpr std::uint8_t double_top_left = 0xC9;
constexpr std::uint8_t full_block = 0xDB;
constexpr std::uint8_t smiling_face = 0x01;

// The cells include both extreme corners, 1,1 and 25,80, where a position off by one shows up at
// once. The bottom right cell is also the one where a terminal with autowrap on could scroll the
// picture.
ScreenGrid sample_grid()
{
    ScreenGrid grid;
    grid.at(1, 1) = Cell{0xB0, Attribute::of(7, 0)};
    grid.at(3, 10) = Cell{0xC9, Attribute::of(14, 1)};
    grid.at(12, 40) = Cell{0x01, Attribute::of(12, 0)};
    grid.at(25, 80) = Cell{0xDB, Attribute::of(2, 4)};
    // Byte 0 has no glyph to show. The drawing test expects a blank here that still has background
    // 3.
    grid.at(7, 5) = Cell{0x00, Attribute::of(7, 3)};
    grid.cursor_row = 10;
    grid.cursor_col = 20;
    return grid;
}

TEST(TtyHostTerminal, DrawsEachCellWhereItBelongsWithItsGlyphAndColours)
{
    // Declared before the terminal, here and in the other tests, so that it is destroyed after it:
    // the terminal's destructor needs the slave end open to put the settings back.
    Pty pty(25, 80);
    TtyHostTerminal terminal(pty.slave(), pty.slave());
    ScreenGrid grid = sample_grid();
    // Row 5 takes all 16 foregrounds in columns 1 to 16 and row 6 the 8 backgrounds in columns 1
    // to 8. Some are unreadable, such as black on black at 5,1 and grey on grey at 6,8, but the
    // comparison is on colours and not on legibility.
    for (int colour = 0; colour < 16; ++colour) grid.at(5, colour + 1) = Cell{'X', Attribute::of(colour, 0)};
    for (int colour = 0; colour < 8; ++colour) grid.at(6, colour + 1) = Cell{'X', Attribute::of(7, colour)};
    terminal.present(grid);

    auto screen = sysop_screen(25, 80);
    // As a program before the door may have left it.
    screen.feed("\x1b[?25l\x1b[1;31m");
    screen.feed(pty.output());
    EXPECT_FALSE(screen.alternate_screen()) << "the door's last screen stays for the sysop to read";
    EXPECT_EQ(screen.positions_outside(), 0);

    // The last two rows are the blanks: 7,5 holds byte 0 in the grid, and 20,33 was not set at all
    // yet must be drawn as a space in grey on black.
    const struct {
        int row, col;
        std::uint8_t glyph;
        Attribute colour;
    } cells[] = {
        {1, 1, light_shade, Attribute::of(7, 0)},
        {3, 10, double_top_left, Attribute::of(14, 1)},
        {12, 40, smiling_face, Attribute::of(12, 0)},
        {25, 80, full_block, Attribute::of(2, 4)},
        {7, 5, ' ', Attribute::of(7, 3)},
        {20, 33, ' ', Attribute::of(7, 0)},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " col " << c.col);
        EXPECT_EQ(screen.at(c.row, c.col).glyph, c.glyph);
        EXPECT_TRUE(shows_colour(screen, c.row, c.col, c.colour));
    }

    // Every PC colour, bright ones included, comes back as itself through the terminal's ANSI colours
    // (black blue green cyan red magenta brown grey are 30 34 32 36 31 35 33 37 there, 90.. when bright).
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_TRUE(shows_colour(screen, 5, colour + 1, Attribute::of(colour, 0))) << "PC colour " << colour;
    for (int colour = 0; colour < 8; ++colour)
        EXPECT_TRUE(shows_colour(screen, 6, colour + 1, Attribute::of(7, colour))) << "PC colour " << colour;

    // The bytes fed in beforehand hid the cursor, so this holds only if the terminal's own output
    // turns it on.
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor_row(), 10);
    EXPECT_EQ(screen.cursor_col(), 20);
}

TEST(TtyHostTerminal, LaterPresentsSendOnlyWhatChanged)
{
    Pty pty(25, 80);
    TtyHostTerminal terminal(pty.slave(), pty.slave());
    ScreenGrid grid = sample_grid();
    terminal.present(grid);
    auto screen = sysop_screen(25, 80);
    const std::string first = pty.output();
    screen.feed(first);

    grid.at(3, 10) = Cell{'Z', Attribute::of(15, 2)};
    terminal.present(grid);
    const std::string second = pty.output();
    screen.feed(second);
    EXPECT_LT(second.size(), 40u) << ::testing::PrintToString(second);
    // A relative bound next to the absolute one: if the second output has 30 bytes, the first must
    // have more than 600.
    EXPECT_LT(second.size() * 20, first.size());
    EXPECT_EQ(screen.at(3, 10).glyph, 'Z');
    EXPECT_TRUE(shows_colour(screen, 3, 10, Attribute::of(15, 2)));
    EXPECT_EQ(screen.at(1, 1).glyph, light_shade);
    // Drawing the changed cell moved the cursor to row 3, so the update has to bring it back to
    // 10,20 within the same few bytes.
    EXPECT_EQ(screen.cursor_row(), 10);
    EXPECT_EQ(screen.cursor_col(), 20);

    // An unchanged grid must cost no bytes at all, not even a cursor move.
    terminal.present(grid);
    EXPECT_EQ(pty.output(), "");

    grid.cursor_visible = false;
    terminal.present(grid);
    screen.feed(pty.output());
    EXPECT_FALSE(screen.cursor_visible());

    grid.cursor_row = 2;
    grid.cursor_col = 3;
    grid.cursor_visible = true;
    terminal.present(grid);
    const std::string moved = pty.output();
    screen.feed(moved);
    EXPECT_LT(moved.size(), 20u);
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_col(), 3);
}

TEST(TtyHostTerminal, TerminalsOfOtherSizesShowTheTopLeftOfTheScreen)
{
    // Sizes are given as rows, then columns, while the notice names the columns first: {24, 80} is
    // expected as "80 by 24".
    const struct {
        int rows, cols;
        const char* shown; // in the notice; none when all of the screen shows
    } cases[] = {
        {24, 80, "80 by 24"}, {25, 72, "72 by 25"}, {20, 60, "60 by 20"}, {25, 80, nullptr}, {50, 132, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows);
        Pty pty(c.rows, c.cols);
        TtyHostTerminal terminal(pty.slave(), pty.slave());
        ScreenGrid grid = sample_grid();
        // The last cell that both the terminal and the door's screen have: 20,60 on a terminal of
        // 20 rows and 60 columns, but 25,80 on one of 50 by 132. The '#' placed there shows that
        // the picture is cut off exactly at the edge.
        const int last_row = std::min(c.rows, screen_rows);
        const int last_col = std::min(c.cols, screen_cols);
        grid.at(last_row, last_col) = Cell{'#', Attribute::of(7, 0)};
        // The corner 25,80 is out of reach in each of the three smaller cases: the first lacks row
        // 25, the second column 80 and the third both.
        grid.cursor_row = 25;
        grid.cursor_col = 80;
        terminal.present(grid);

        auto screen = sysop_screen(c.rows, c.cols);
        screen.feed(pty.output());
        EXPECT_EQ(screen.positions_outside(), 0);
        EXPECT_EQ(screen.at(1, 1).glyph, light_shade);
        EXPECT_EQ(screen.at(last_row, last_col).glyph, '#');
        const bool all_shown = c.shown == nullptr;
        // The cursor is hidden rather than shown in the wrong place.
        EXPECT_EQ(screen.cursor_visible(), all_shown);
        // What a larger terminal shows beyond the door's screen is blanked.
        if (c.rows > screen_rows) {
            // A blank glyph alone could have been there from the start; drawn also requires that
            // the terminal wrote it.
            EXPECT_TRUE(screen.at(screen_rows + 1, 1).drawn);
            EXPECT_EQ(screen.at(screen_rows + 1, 1).glyph, ' ');
        }
        if (c.cols > screen_cols) {
            EXPECT_TRUE(screen.at(1, screen_cols + 1).drawn);
            EXPECT_EQ(screen.at(1, screen_cols + 1).glyph, ' ');
        }

        const std::string notice = terminal.size_notice();
        if (all_shown) {
            EXPECT_EQ(notice, "");
        } else {
            EXPECT_NE(notice.find(c.shown), std::string::npos) << notice;
        }
    }
}

TEST(TtyHostTerminal, AResizeRedrawsTheWholeScreen)
{
    Pty pty(24, 80);
    TtyHostTerminal terminal(pty.slave(), pty.slave());
    ScreenGrid grid = sample_grid();
    grid.at(25, 1) = Cell{'B', Attribute::of(7, 0)};
    terminal.present(grid);
    pty.output();
    EXPECT_NE(terminal.size_notice(), "");

    pty.resize(25, 80);
    // The kernel signals only the terminal's foreground process group, which this test is not.
    std::raise(SIGWINCH);
    // raise() returns only after a signal handler has run, so this present() already comes after
    // the resize was signalled. The grid is the same as before, so an update of changed cells
    // alone would send next to nothing.
    terminal.present(grid);
    // A fresh emulator that saw none of the first output, so the cells below can only come from a
    // complete redraw.
    auto screen = sysop_screen(25, 80);
    screen.feed(pty.output());
    EXPECT_EQ(screen.at(1, 1).glyph, light_shade);
    EXPECT_EQ(screen.at(25, 1).glyph, 'B');
    EXPECT_EQ(screen.at(25, 80).glyph, full_block);
    EXPECT_EQ(terminal.size_notice(), "");
}

TEST(TtyHostTerminal, KeysTypedArriveAsDoorKeys)
{
    // Sequences that stand for a special key become byte 0 and a scan code, UTF-8 becomes a single
    // code page 437 byte (C3 A9 gives 82), and the rest passes as it is. The q behind the mouse
    // report shows that decoding picks up again right after an ignored sequence.
    const struct {
        const char* what;
        std::string typed;
        std::string keys;
    } cases[] = {
        {"F10", "\x1b[21~", scan(0x44)},
        {"letter", "y", "y"},
        {"Up", "\x1b[A", scan(0x48)},
        {"Enter, not turned into a line feed", "\r", "\r"},
        {"Ctrl-C, not turned into a signal", "\x03", "\x03"},
        {"e acute", "\xc3\xa9", "\x82"},
        {"several at once", "n\x1bOP\x1b[6~", "n" + scan(0x3B) + scan(0x51)},
        {"mouse report, ignored", "\x1b[<0;3;4Mq", "q"},
    };
    // One terminal serves all the cases, so decoder state left over from one of them would spoil
    // the next.
    Pty pty(25, 80);
    TtyHostTerminal terminal(pty.slave(), pty.slave());
    EXPECT_EQ(terminal.key_handle(), pty.slave());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pty.type(c.typed);
        std::string keys;
        terminal.collect_keys(keys);
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(TtyHostTerminal, EscapeWaitsForTheRestOfItsSequence)
{
    Pty pty(25, 80);
    TtyHostTerminal terminal(pty.slave(), pty.slave());
    // The times are handed to collect_keys() instead of slept through, so the test can stop 1 ms
    // short of the limit without depending on how fast the machine is.
    const auto start = std::chrono::steady_clock::now();
    const auto timeout = TtyHostTerminal::escape_timeout;
    std::string keys;

    pty.type("\x1b");
    terminal.collect_keys(keys, start);
    terminal.collect_keys(keys, start + timeout - 1ms);
    EXPECT_EQ(keys, "");
    terminal.collect_keys(keys, start + timeout);
    EXPECT_EQ(keys, "\x1b");

    keys.clear();
    // The F10 sequence in two pieces, the second arriving 1 ms before the first would have been
    // given up. It must still come out as one key.
    pty.type("\x1b[2");
    terminal.collect_keys(keys, start + 1s);
    pty.type("1~");
    terminal.collect_keys(keys, start + 1s + timeout - 1ms);
    EXPECT_EQ(keys, scan(0x44));

    // Each byte that arrives restarts the wait; a sequence that then stays unfinished is plain bytes.
    keys.clear();
    pty.type("\x1b[");
    terminal.collect_keys(keys, start + 2s);
    pty.type("1");
    terminal.collect_keys(keys, start + 2s + timeout - 1ms);
    // If the timeout were 50 ms, the "1" would be read 49 ms after the start of this part and move
    // the deadline to 99 ms. This call at 98 ms must still hold the bytes back; the one at 100 ms
    // hands them out.
    terminal.collect_keys(keys, start + 2s + 2 * timeout - 2ms);
    EXPECT_EQ(keys, "");
    terminal.collect_keys(keys, start + 2s + 2 * timeout);
    EXPECT_EQ(keys, "\x1b[1");
}

TEST(TtyHostTerminal, RawModeLastsUntilTheTerminalIsGivenBack)
{
    enum class GivenBack { by_restore, by_destructor };
    for (const GivenBack way : {GivenBack::by_restore, GivenBack::by_destructor}) {
        SCOPED_TRACE(way == GivenBack::by_restore ? "restore()" : "destructor");
        Pty pty(25, 80);
        // Read before the terminal exists, because its constructor already switches to raw mode.
        const termios before = settings_of(pty.slave());
        const int flags_before = ::fcntl(pty.slave(), F_GETFL);
        auto screen = sysop_screen(25, 80);
        {
            TtyHostTerminal terminal(pty.slave(), pty.slave());
            const termios raw = settings_of(pty.slave());
            // Without these, keys arrive without waiting for Enter, are not echoed over the
            // picture, and Ctrl-C comes in as byte 3 rather than as a signal.
            EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
            // ICRNL would turn Enter into a line feed, IXON would swallow Ctrl-S and Ctrl-Q, and
            // ISTRIP would cut the eighth bit off UTF-8 input.
            EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
            EXPECT_EQ(raw.c_oflag & OPOST, 0u);
            // With VMIN at 0 a read can come back empty instead of blocking until a key is typed.
            EXPECT_EQ(raw.c_cc[VMIN], 0);
            ScreenGrid grid = sample_grid();
            // Hidden on purpose, so that the check for a visible cursor at the end proves that
            // giving the terminal back turns it on.
            grid.cursor_visible = false;
            terminal.present(grid);
            screen.feed(pty.output());
            EXPECT_FALSE(screen.autowrap());
            EXPECT_FALSE(screen.cursor_visible());

            if (way == GivenBack::by_restore) {
                terminal.restore();
                screen.feed(pty.output());
                EXPECT_TRUE(same_settings(settings_of(pty.slave()), before));
                // Once given back, the terminal must stay silent: neither a second restore() nor a
                // present() may write over what the next program shows.
                terminal.restore();
                terminal.present(sample_grid());
                EXPECT_EQ(pty.output(), "");
                EXPECT_EQ(terminal.key_handle(), -1);
            }
        }
        // In the destructor case this carries the closing output; after restore() it must be
        // empty. A second line feed from the destructor would scroll again and move the block from
        // row 24 to row 23, failing the check below.
        screen.feed(pty.output());
        EXPECT_TRUE(same_settings(settings_of(pty.slave()), before));
        // These flags belong to the open file and are shared with its duplicates, so a leftover
        // O_NONBLOCK would also affect other programs using the same terminal.
        EXPECT_EQ(::fcntl(pty.slave(), F_GETFL), flags_before);
        EXPECT_FALSE(screen.alternate_screen());
        EXPECT_EQ(screen.cursor_row(), 25) << "what follows starts below the door's screen";
        // The line feed that took it there scrolled the whole of the door's last row up into view.
        EXPECT_EQ(screen.at(screen_rows - 1, screen_cols).glyph, full_block);
        EXPECT_TRUE(screen.autowrap());
        EXPECT_TRUE(screen.cursor_visible());
        EXPECT_TRUE(screen.colours_reset());
    }
}

TEST(TtyHostTerminal, WithoutATerminalNothingIsDrawnOrRead)
{
    int to_door[2];
    int from_door[2];
    ASSERT_EQ(::pipe(to_door), 0);
    ASSERT_EQ(::pipe(from_door), 0);
    ::fcntl(from_door[0], F_SETFL, O_NONBLOCK);
    Pty pty(25, 80);
    const termios before = settings_of(pty.slave());
    {
        // One end a terminal is not enough: the door's screen needs both.
        TtyHostTerminal half(pty.slave(), from_door[1]);
        EXPECT_TRUE(same_settings(settings_of(pty.slave()), before));
        EXPECT_EQ(half.key_handle(), -1);
    }
    TtyHostTerminal terminal(to_door[0], from_door[1]);
    EXPECT_EQ(terminal.key_handle(), -1);
    // A byte is waiting in the pipe, so empty keys mean that it was not read, not that there was
    // nothing to read.
    Pty::write_fully(to_door[1], "y");
    std::string keys;
    terminal.collect_keys(keys);
    EXPECT_EQ(keys, "");
    terminal.present(sample_grid());
    terminal.restore();
    char byte;
    // Covers both terminal objects, since each was given this pipe for output. The write end is
    // still open, so an empty pipe reports EAGAIN and not end of file.
    EXPECT_EQ(::read(from_door[0], &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(::read(to_door[0], &byte, 1), 1) << "the byte stays unread";
    EXPECT_EQ(terminal.size_notice(), "");
    for (const int fd : {to_door[0], to_door[1], from_door[0], from_door[1]}) ::close(fd);
}

TEST(TtyHostTerminal, ADeadTerminalIsLeftAlone)
{
    enum class Noticed { on_opening, by_present, by_collect_keys };
    for (const Noticed when : {Noticed::on_opening, Noticed::by_present, Noticed::by_collect_keys}) {
        SCOPED_TRACE(static_cast<int>(when));
        Pty pty(25, 80);
        // In this case the constructor already meets a hung-up terminal; in the other two the
        // hang-up comes later and is first met by the call named in the case.
        if (when == Noticed::on_opening) pty.close_master();
        TtyHostTerminal terminal(pty.slave(), pty.slave());
        pty.close_master();
        std::string keys;
        if (when == Noticed::by_present) terminal.present(sample_grid());
        if (when == Noticed::by_collect_keys) terminal.collect_keys(keys);
        // Handing out a hung-up descriptor would make the door's poll() return at once, for ever.
        EXPECT_EQ(terminal.key_handle(), -1);
        // After the hang-up has been noticed, every call must still return without yielding keys,
        // including a repeated restore() and the destructor after it.
        terminal.present(sample_grid());
        terminal.collect_keys(keys);
        EXPECT_EQ(keys, "");
        terminal.restore();
        terminal.restore();
    }
}

TEST(TtyHostTerminal, ATerminalThatStopsReadingCostsOneWaitThenGetsTheWholeScreen)
{
    Pty pty(25, 80);
    TtyHostTerminal terminal(pty.slave(), pty.slave(), 100ms);
    ScreenGrid grid;
    // Far more than a pty holds, while nobody reads the master end.
    for (int frame = 0; frame < 40; ++frame) {
        // The frame number goes into glyph and colours, so every cell differs from the frame
        // before and no update is small. Cell 1,1 is 0xB2 in colours 1 on 1 in frame 0, then 0xB0
        // in 2 on 2 in frame 1.
        for (int row = 1; row <= screen_rows; ++row)
            for (int col = 1; col <= screen_cols; ++col)
                grid.at(row, col) = Cell{static_cast<std::uint8_t>(0xB0 + (row + col + frame) % 3),
                                         Attribute::of((col + frame) % 16, (row + frame) % 8)};
        terminal.present(grid);
    }
    // Changed only after the last stalled present(), so a Z on the screen proves that a later one
    // got through.
    grid.at(3, 10) = Cell{'Z', Attribute::of(15, 2)};

    std::string received;
    // Reading needs its own thread, because the presents below have to write while the pty is
    // being drained. Only that thread touches received until join().
    std::thread reader([&] { received = pty.read_to_marker(); });
    // Once the terminal takes output again, one present brings it all back; the ones after it have
    // nothing new to send.
    for (int attempt = 0; attempt < 10; ++attempt) {
        pollfd output{pty.slave(), POLLOUT, 0};
        ::poll(&output, 1, 1000);
        terminal.present(grid);
    }
    // Written after the last present(), so it stands behind all the output and lets the reader
    // thread finish.
    pty.write_marker();
    reader.join();
    auto screen = sysop_screen(25, 80);
    screen.feed(received);
    EXPECT_EQ(screen.at(3, 10).glyph, 'Z');
    EXPECT_EQ(screen.colour(3, 10).foreground(), 15);
    EXPECT_FALSE(screen.at(3, 10).default_foreground);
    // Had the terminal counted the lost frames as shown, it would now have sent only the Z and
    // left the other cells as some older frame drew them. Comparing all of them proves the full
    // redraw, and ASSERT stops at the first wrong one instead of reporting up to 2000.
    for (int row = 1; row <= screen_rows; ++row) {
        for (int col = 1; col <= screen_cols; ++col) {
            if (row == 3 && col == 10) continue;
            const Cell& cell = grid.at(row, col);
            ASSERT_EQ(screen.at(row, col).glyph, cell.glyph) << row << "," << col;
        }
    }
}

} // namespace
} // namespace pegola::terminal
