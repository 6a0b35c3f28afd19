// TtyLine on real pseudo-terminal pairs: the door opens the slave end as COM1, the test is the caller on the master.
#include "door/line/tty_line.h"
#include "tests/line/stream_ends.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pegola::line {
namespace {

using testing::Clock;
using testing::kPatience;
using testing::ms_until;

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
    {
        // The old value is copied, because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed, not left behind as an empty one.
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    // A copy would put the old value back a second time, perhaps over a newer one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A pty pair: the master is the caller's modem; the test keeps a slave descriptor of its own to look at the
// slave's settings and at what waits in its input queue.
class PtyPair {
public:
    // Makes the master non-blocking, so that a read with nothing there or a write with no room
    // returns to the test at once. The slave is left as openpty made it.
    PtyPair()
    {
        // openpty takes no buffer size for the name, so the buffer must hold the longest path.
        char name[PATH_MAX];
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        device_ = name;
    }
    ~PtyPair()
    {
        // Harmless after a test has already hung up: master_ is then -1, and no descriptor number
        // that may have been reused gets closed.
        hang_up();
        ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& device() const { return device_; }
    int master() const { return master_; }

    // The caller goes away: the last close of the master hangs the slave up.
    void hang_up()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void caller_sends(std::string_view bytes) const { testing::send_all(master_, bytes); }
    // What the door sent that the caller can read right now.
    std::string caller_takes() const { return testing::take_available(master_); }
    // What the door sent, once count bytes have come (or fewer, when the patience ran out).
    std::string caller_receives(std::size_t count) const { return testing::receive(master_, count); }

    // Returns once the slave's input queue holds count bytes the door has not read yet.
    void wait_until_queued(int count) const
    {
        const auto deadline = Clock::now() + kPatience;
        int queued = 0;
        // FIONREAD counts without consuming. The test's slave descriptor and the door's are the
        // same terminal, so they share one input queue.
        while (::ioctl(slave_, FIONREAD, &queued) == 0 && queued < count && ms_until(deadline) > 0) {
            // Sleeps up to 10 ms while the queue is empty. With some bytes there but fewer than
            // count, poll returns at once and the loop simply asks again.
            pollfd wait{slave_, POLLIN, 0};
            ::poll(&wait, 1, 10);
        }
        // A fatal assertion returns from this function alone, which must therefore be void; the
        // calling test goes on after the failure.
        ASSERT_GE(queued, count) << "the caller's bytes never reached the door's side";
    }

    ::termios settings() const
    {
        ::termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }
    // Settings belong to the terminal, not to a descriptor: what is set through slave_ is what the
    // door finds, and what the door sets shows in settings(). TCSANOW applies them without waiting
    // for output to drain.
    void set_settings(const ::termios& wanted) const { ::tcsetattr(slave_, TCSANOW, &wanted); }

private:
    int master_ = -1;
    // Stays open until the destructor, so the door's close is not the slave's last one and the
    // settings can still be read afterwards.
    int slave_ = -1;
    std::string device_;
};

// A caller on a pty pair that the door finds as COM1.
struct CallerOnCom1 {
    // Declared before com1, whose initialiser needs the device name. Destruction runs the other
    // way, so the variable is put back before the pair is closed.
    PtyPair pty;
    ScopedEnv com1{"PEGOLA_COM1", pty.device()};
};

using testing::door_receives;

// Handshake 1 asks for XON/XOFF, 2 for RTS/CTS, 3 for both and 0 for neither. The irq that
// line_open may change is dropped; the FOSSIL test calls line_open itself to see it.
void open_com(TtyLine& line, std::int16_t port, std::int16_t handshake = 3)
{
    std::int16_t irq = 0;
    line.line_open({.port = port, .handshake = handshake}, irq);
}

std::string every_byte_value()
{
    std::string all;
    // The counter is an int because a char could not reach 256 to end the loop.
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
    return all;
}

std::string without_flow_control_bytes(std::string bytes)
{
    std::erase_if(bytes, [](char c) { return c == 0x11 || c == 0x13; });
    return bytes;
}

// 251 does not divide the power-of-two sizes buffers usually have, so a lost or repeated block
// shifts the pattern. For example, byte 4096 is 80 and not 0 again, and dropping the first 4096
// bytes would show at once.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Settings a BBS might have left on the line: a cooked line, unlike raw mode in every respect that opening changes
// (but character size and parity, which a pty does not keep).
::termios bbs_settings(::termios base, bool clocal)
{
    base.c_iflag |= ICRNL | IXANY | ISTRIP;
    base.c_oflag |= OPOST | ONLCR;
    base.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    // CLOCAL is cleared before it is set on request, so the result does not depend on what base
    // had. HUPCL is on so that a test can see the opening turn it off.
    base.c_cflag = (base.c_cflag & ~CLOCAL) | HUPCL | (clocal ? CLOCAL : 0);
    // Both values differ from the 1 and 0 that an open line uses, so restoring them is really put
    // to the test.
    base.c_cc[VMIN] = 4;
    base.c_cc[VTIME] = 2;
    cfsetispeed(&base, B2400);
    cfsetospeed(&base, B2400);
    return base;
}

// Compares field by field, so a failure shows which group of flags differs; the control characters
// are compared as a whole array.
void expect_same_settings(const ::termios& got, const ::termios& want)
{
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_cflag, want.c_cflag);
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_TRUE(std::equal(std::begin(got.c_cc), std::end(got.c_cc), std::begin(want.c_cc)));
    EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want));
    EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
}

TEST(TtyLineData, CallerBytesReachTheDoorUnchanged)
{
    struct Case {
        std::int16_t handshake;
        std::string expected; // with XON/XOFF on, the kernel takes those two bytes out of the input
    };
    const std::string sent = every_byte_value();
    // All 256 values arrive with handshake 0, and 254 with 1 or 3. As 0x13 comes after 0x11 in the
    // data, output stays held at the end of those two cases, which is harmless because the door
    // sends nothing.
    const Case cases[] = {{0, sent}, {1, without_flow_control_bytes(sent)}, {3, without_flow_control_bytes(sent)}};
    for (const Case& c : cases) {
        SCOPED_TRACE("handshake " + std::to_string(c.handshake));
        CallerOnCom1 caller;
        TtyLine line;
        open_com(line, 1, c.handshake);
        caller.pty.caller_sends(sent);
        EXPECT_EQ(door_receives(line, c.expected.size()), c.expected);
        // The read above stops at the expected count, so this is what catches a surplus byte.
        EXPECT_EQ(line.line_has_input(), 0);
    }
}

TEST(TtyLineData, DoorBytesReachTheCallerUnchanged)
{
    CallerOnCom1 caller;
    TtyLine line;
    open_com(line, 1);
    // The tail has an LF both with and without a CR before it; output processing would add a CR
    // and change the bytes.
    const std::string sent = every_byte_value() + "line\r\nend\n";
    line.line_send(sent);
    EXPECT_EQ(caller.pty.caller_receives(sent.size()), sent);
}

TEST(TtyLineData, SendLongerThanTheKernelBufferReturnsAtOnceAndArrivesWholeAndInOrder)
{
    CallerOnCom1 caller;
    TtyLine line;
    open_com(line, 1);
    const std::string sent = pattern(4 * TtyLine::output_queue_limit);
    // Nobody reads the master yet, so the kernel's buffer fills and the rest has to stay in the
    // line's own queue.
    line.line_send(sent);
    ASSERT_TRUE(line.line_output_waiting());
    EXPECT_TRUE(line.line_output_full()) << "past the limit, the door is told to send no more for now";
    std::string received;
    int pushes = 0;
    const auto deadline = Clock::now() + kPatience;
    while (line.line_output_waiting() && ms_until(deadline) > 0) {
        // The caller must read first in each round: that makes the room the poll waits for and the
        // push then fills. Without it the loop would stand still until the deadline.
        received += caller.pty.caller_takes();
        pollfd room{line.output_wait_handle(), POLLOUT, 0};
        ::poll(&room, 1, ms_until(deadline));
        line.line_push_output();
        ++pushes;
    }
    // An empty queue means that the kernel has taken everything, not that the caller has read it,
    // so the remainder is fetched here.
    received += caller.pty.caller_receives(sent.size() - received.size());
    EXPECT_GT(pushes, 1);
    EXPECT_EQ(received.size(), sent.size());
    // EXPECT_TRUE on the comparison keeps the whole pattern out of the failure message.
    EXPECT_TRUE(received == sent) << "bytes lost, repeated or reordered";
    EXPECT_FALSE(line.line_output_full());
    EXPECT_EQ(line.output_wait_handle(), -1) << "nothing left to wait for";
}

TEST(TtyLineData, PurgeDiscardsWhatWasReadAheadAndWhatWaitsInTheKernel)
{
    CallerOnCom1 caller;
    TtyLine line;
    open_com(line, 1);
    caller.pty.caller_sends("abc");
    ASSERT_EQ(door_receives(line, 1), "a"); // "bc" now waits inside the line
    caller.pty.caller_sends("def");
    // Without this wait, "def" could arrive after the purge and be read as new input.
    caller.pty.wait_until_queued(3); // "def" waits in the kernel
    line.line_purge_input();
    EXPECT_EQ(line.line_has_input(), 0);
    caller.pty.caller_sends("g");
    // "g" coming first proves that neither "bc" nor "def" survived the purge.
    EXPECT_EQ(door_receives(line, 1), "g");
}

TEST(TtyLineCarrier, PresentWhileTheCallerIsThere)
{
    CallerOnCom1 caller;
    TtyLine line;
    open_com(line, 1);
    EXPECT_EQ(line.open_problem(), "");
    EXPECT_EQ(line.line_carrier_lost(), 0);
    EXPECT_GE(line.wait_handle(), 0);
}

TEST(TtyLineCarrier, CallerHangingUpLosesItForGood)
{
    CallerOnCom1 caller;
    TtyLine line;
    open_com(line, 1);
    caller.pty.caller_sends("abc");
    // All three bytes must be queued before the first read, so that it can take "bc" in along with
    // "a"; bytes still in the kernel could be lost with the hang-up.
    caller.pty.wait_until_queued(3);
    ASSERT_EQ(door_receives(line, 1), "a"); // "bc" still waits inside the line
    caller.pty.hang_up();

    // The loss is reported even though input read earlier is still waiting; the door can go on to
    // read that.
    EXPECT_EQ(line.line_carrier_lost(), 1);
    EXPECT_EQ(line.wait_handle(), -1);
    // Asks for three with two left, so an extra byte would show as well.
    EXPECT_EQ(door_receives(line, 3), "bc") << "read in before the hang-up";
    line.line_send(pattern(256 * 1024)); // returns at once: nobody is there to take it
    EXPECT_EQ(line.line_carrier_lost(), 1);
    EXPECT_EQ(line.line_has_input(), 0);
}

TEST(TtyLineCarrier, CallerHangingUpDropsWhatWaitsToBeSent)
{
    CallerOnCom1 caller;
    TtyLine line;
    open_com(line, 1);
    // The caller reads nothing, so what the kernel cannot hold stays queued in the line.
    line.line_send(pattern(TtyLine::output_queue_limit));
    ASSERT_TRUE(line.line_output_waiting());
    caller.pty.hang_up();
    // The push runs into the hang-up. The queue is then dropped and its wait handle withdrawn, so
    // a door that waits for room does not wait for a caller who is gone.
    line.line_push_output();
    EXPECT_EQ(line.line_carrier_lost(), 1);
    EXPECT_FALSE(line.line_output_waiting());
    EXPECT_EQ(line.output_wait_handle(), -1);
}

// The caller pauses output with XOFF, and the door has seen it.
void caller_holds_output(CallerOnCom1& caller, TtyLine& line)
{
    // Needs a line opened with XON/XOFF, where the kernel acts on 0x13 and removes it. Without
    // that, 0x13 itself would be the first byte read and the check below would fail.
    caller.pty.caller_sends("\x13!");
    ASSERT_EQ(door_receives(line, 1), "!"); // so the XOFF before it has been seen
}

void caller_releases_output(CallerOnCom1& caller, TtyLine& line)
{
    caller.pty.caller_sends("\x11?");
    ASSERT_EQ(door_receives(line, 1), "?"); // so the XON before it has been seen
}

bool writable_now(int handle)
{
    // The zero timeout makes this a look and not a wait. POLLOUT is tested by itself because poll
    // also returns 1 for a hang-up or an error alone, while a handle of -1 is ignored and gives
    // false.
    pollfd room{handle, POLLOUT, 0};
    return ::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) != 0;
}

TEST(TtyLineHeldOutput, ASendToACallerWhoHoldsOutputWaitsInTheLineAndGoesOutInOrderOnRelease)
{
    struct Case {
        const char* what;
        bool push_before_next_send; // or the next send pushes what waits ahead of itself
    };
    const Case cases[] = {{"pushed", true}, {"behind a later send", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerOnCom1 caller;
        int abandon_asked = 0;
        // The callback counts each call and answers yes from the first one, so a send that did
        // wait would both show in the count and be cut short.
        TtyLine line{[&] { return ++abandon_asked > 0; }};
        open_com(line, 1, 3);
        caller_holds_output(caller, line);

        line.line_send("held ");
        line.line_send("twice");
        EXPECT_TRUE(line.line_output_waiting());
        EXPECT_EQ(line.line_carrier_lost(), 0);
        ASSERT_GE(line.output_wait_handle(), 0);
        EXPECT_FALSE(writable_now(line.output_wait_handle())) << "no room while the caller holds output";
        // A push while output is held must leave the queue as it is, with nothing reaching the
        // caller.
        line.line_push_output();
        EXPECT_EQ(caller.pty.caller_takes(), "");

        caller_releases_output(caller, line);
        EXPECT_TRUE(writable_now(line.output_wait_handle()));
        // In the first case the push empties the queue and "!" goes out alone. In the second, the
        // send of "!" must first pass on the ten bytes waiting ahead of it.
        if (c.push_before_next_send) {
            line.line_push_output();
            EXPECT_FALSE(line.line_output_waiting());
        }
        line.line_send("!");
        EXPECT_FALSE(line.line_output_waiting());
        EXPECT_EQ(caller.pty.caller_receives(11), "held twice!");
        EXPECT_EQ(abandon_asked, 0) << "a send never waits, so there is nothing to abandon";
    }
}

TEST(TtyLineHeldOutput, ASendPastTheLimitIsKeptWholeAndAHangUpRequestEndsClosingsWaitForIt)
{
    struct Case {
        const char* what;
        bool caller_releases; // while the line closes, instead of the door being told to hang up
    };
    const Case cases[] = {{"released", true}, {"hang-up requested", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerOnCom1 caller;
        // Declared before the line, whose callback refers to it, so that it still exists if the
        // line's destructor calls that callback.
        int asked = 0;
        // The first question is answered no in both cases, so closing has begun to wait. On the
        // second, either the caller sends XON and the answer stays no, or the answer turns to yes
        // and closing must stop.
        TtyLine line{[&] {
            ++asked;
            if (c.caller_releases && asked == 2) caller.pty.caller_sends("\x11");
            return !c.caller_releases && asked >= 2;
        }};
        open_com(line, 1, 3);
        caller_holds_output(caller, line);
        // Twice the limit, while the caller holds output: the limit tells the door to pause but
        // does not cut a send short.
        const std::string first = pattern(2 * TtyLine::output_queue_limit);
        line.line_send(first);
        EXPECT_TRUE(line.line_output_full());
        line.line_send("!");
        EXPECT_EQ(asked, 0) << "a send never waits";
        EXPECT_EQ(line.line_carrier_lost(), 0);

        std::string received;
        // The caller has to read while the line closes, as so much output may not fit in the
        // kernel's buffer and line_close would keep waiting for room. In the hang-up case the
        // thread ends at once.
        std::thread reader([&] {
            if (c.caller_releases) received = caller.pty.caller_receives(first.size() + 1);
        });
        line.line_close();
        // The join comes before received is looked at, since the other thread writes it.
        reader.join();
        if (c.caller_releases) {
            EXPECT_TRUE(received == first + "!") << "got " << received.size() << " bytes of " << first.size() + 1;
        } else {
            // Exactly two: one no that let it wait, then the yes that ended it.
            EXPECT_EQ(asked, 2) << "closing went on waiting after the hang-up request";
            EXPECT_EQ(caller.pty.caller_takes(), "");
        }
    }
}

TEST(TtyLineHeldOutput, ClosingPassesOnWhatWaitsOnceTheCallerReleasesOutput)
{
    CallerOnCom1 caller;
    TtyLine line;
    open_com(line, 1, 3);
    caller_holds_output(caller, line);
    line.line_send("Closing the Door");
    // The release makes room but moves nothing out of the line's queue, so line_close has to do
    // the pushing.
    caller_releases_output(caller, line);
    ASSERT_TRUE(line.line_output_waiting()) << "nothing has pushed the queue yet";
    line.line_close();
    EXPECT_EQ(caller.pty.caller_receives(16), "Closing the Door");
}

TEST(TtyLineSettings, OpeningMakesTheLineRawAndClosingRestoresItExactly)
{
    struct Case {
        std::int16_t handshake;
        bool xon_xoff;
        bool rts_cts;
        // Varied from row to row, because a line that always set or always cleared CLOCAL would
        // pass if one value were used throughout.
        bool clocal; // the BBS's CLOCAL is kept whichever way it was
    };
    const Case cases[] = {
        {0, false, false, false}, {1, true, false, true}, {2, false, true, false}, {3, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("handshake " + std::to_string(c.handshake));
        CallerOnCom1 caller;
        const ::termios found = bbs_settings(caller.pty.settings(), c.clocal);
        caller.pty.set_settings(found);
        TtyLine line;
        open_com(line, 1, c.handshake);
        ASSERT_EQ(line.open_problem(), "");

        // Read through the test's own slave descriptor while the door has the line open.
        const ::termios open = caller.pty.settings();
        EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(open.c_oflag & OPOST, 0u);
        EXPECT_EQ(open.c_iflag & (ICRNL | ISTRIP | IXANY), 0u);
        EXPECT_EQ(open.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
        // HUPCL makes the last close of a serial line drop the modem control lines, which
        // disconnects a modem.
        EXPECT_EQ(open.c_cflag & HUPCL, 0u) << "closing must never hang up the caller";
        EXPECT_EQ((open.c_cflag & CLOCAL) != 0, c.clocal);
        // With VMIN 1 and VTIME 0 a read is satisfied by a single byte and no timer runs, so a
        // lone key is not held back for more to follow.
        EXPECT_EQ(open.c_cc[VMIN], 1);
        EXPECT_EQ(open.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B2400)) << "baud 0 keeps the BBS's speed";
        EXPECT_EQ((open.c_iflag & IXON) != 0, c.xon_xoff);
        EXPECT_EQ((open.c_iflag & IXOFF) != 0, c.xon_xoff);
        EXPECT_EQ((open.c_cflag & CRTSCTS) != 0, c.rts_cts);
        if (c.xon_xoff) {
            // The two characters are checked as well as the flags, since IXON acts on whatever
            // VSTART and VSTOP hold.
            EXPECT_EQ(open.c_cc[VSTART], 0x11);
            EXPECT_EQ(open.c_cc[VSTOP], 0x13);
        }

        // The restored settings must match found in full, including the HUPCL and the slow speed
        // that the BBS had set.
        line.line_close();
        expect_same_settings(caller.pty.settings(), found);
        line.line_close(); // a second close changes nothing
        expect_same_settings(caller.pty.settings(), found);
    }
}

TEST(TtyLineSettings, BaudSetsAStandardRateAndKeepsTheBbsSpeedOtherwise)
{
    struct Case {
        std::int32_t baud;
        speed_t speed;
    };
    // No row asks for 2400, so B2400 can come only from the settings found. 12345 has no speed
    // constant and is treated like 0: the speed stays as it was and the port still opens.
    const Case cases[] = {{0, B2400}, {9600, B9600}, {115200, B115200}, {12345, B2400}};
    for (const Case& c : cases) {
        SCOPED_TRACE("baud " + std::to_string(c.baud));
        CallerOnCom1 caller;
        caller.pty.set_settings(bbs_settings(caller.pty.settings(), false));
        TtyLine line;
        std::int16_t irq = 0;
        line.line_open({.port = 1, .baud = c.baud, .handshake = 3}, irq);
        const ::termios open = caller.pty.settings();
        EXPECT_EQ(cfgetispeed(&open), c.speed);
        EXPECT_EQ(cfgetospeed(&open), c.speed);
    }
}

TEST(TtyLinePorts, PortsOneToFourTakeTheirOwnDevice)
{
    std::array<PtyPair, 4> ptys;
    // ScopedEnv cannot be copied or moved, so the vector holds pointers. It is declared after the
    // pairs and so puts the variables back before they close.
    std::vector<std::unique_ptr<ScopedEnv>> names;
    for (int n = 1; n <= 4; ++n)
        names.push_back(std::make_unique<ScopedEnv>("PEGOLA_COM" + std::to_string(n), ptys[n - 1].device()));
    // Ports count from 1 and the array from 0, so port 3 belongs to ptys[2]. Each port sends its
    // own digit, so a mix-up gives a wrong digit or none.
    for (std::int16_t port = 1; port <= 4; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        TtyLine line;
        open_com(line, port);
        line.line_send(std::to_string(port));
        EXPECT_EQ(ptys[port - 1].caller_receives(1), std::to_string(port));
    }
}

TEST(TtyLinePorts, PortZeroIsInactiveAndClosesWhatWasOpen)
{
    CallerOnCom1 caller;
    const ::termios found = caller.pty.settings();
    TtyLine line;
    open_com(line, 1);
    // Opening port 0 on an open line closes it first, which is why the settings found at the start
    // are back.
    open_com(line, 0);
    expect_same_settings(caller.pty.settings(), found);

    TtyLine never_opened;
    // A line switched to port 0 and one that was never opened must behave alike. Unlike a device
    // that fails to open, an inactive line reports no lost carrier and no problem, before and
    // after a close.
    for (TtyLine* inactive : {&line, &never_opened}) {
        inactive->line_send("x");
        EXPECT_EQ(inactive->line_carrier_lost(), 0);
        EXPECT_EQ(inactive->line_has_input(), 0);
        EXPECT_EQ(inactive->wait_handle(), -1);
        EXPECT_EQ(inactive->open_problem(), "");
        inactive->line_close();
        EXPECT_EQ(inactive->line_carrier_lost(), 0);
    }
}

TEST(TtyLinePorts, UnusableDeviceLooksLikeALostCarrierAndSaysWhy)
{
    struct Case {
        std::int16_t port;
        std::string device; // given as COM2, when the port is 2
        std::string problem;
    };
    // /dev/null can be opened but is no terminal, so it fails at a later step than the missing
    // path and gets another message. A port number outside 0 to 4 is reported as an I/O address.
    // 0xE000 is -8192 as a 16-bit signed value, so it must be printed as unsigned to read 0xE000.
    const Case cases[] = {
        {2, "/nonexistent/tty", std::string("Cannot open /nonexistent/tty: ") + std::strerror(ENOENT)},
        {2, "/dev/null", std::string("Cannot use /dev/null as a serial line: ") + std::strerror(ENOTTY)},
        {0x7FF8, "", "No serial port at I/O address 0x7FF8"},
        {static_cast<std::int16_t>(0xE000), "", "No serial port at I/O address 0xE000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        ScopedEnv com2{"PEGOLA_COM2", c.device};
        TtyLine line;
        open_com(line, c.port);
        EXPECT_EQ(line.open_problem(), c.problem);
        EXPECT_EQ(line.line_carrier_lost(), 1);
        EXPECT_EQ(line.line_has_input(), 0);
        EXPECT_EQ(line.wait_handle(), -1);
        line.line_send("dropped");

        // Declared after the line and so destroyed before it: the line's destructor runs when this
        // caller has already hung up.
        CallerOnCom1 caller;
        // The same object is opened again, so the lost carrier and the problem text of the failed
        // attempt must both be cleared.
        open_com(line, 1);
        EXPECT_EQ(line.open_problem(), "") << "a port that opens leaves no problem behind";
        EXPECT_EQ(line.line_carrier_lost(), 0);
    }
}

TEST(TtyLinePorts, FossilFlagGetsThePresentDriversAnswer)
{
    struct Case {
        std::int16_t use_fossil;
        std::int16_t irq_after;
    };
    // irq goes in as 7 and is an output too: without the flag it stays 7, with the flag the line
    // replaces it by 0x1954.
    const Case cases[] = {{0, 7}, {1, 0x1954}};
    for (const Case& c : cases) {
        SCOPED_TRACE("use_fossil " + std::to_string(c.use_fossil));
        CallerOnCom1 caller;
        TtyLine line;
        std::int16_t irq = 7;
        line.line_open({.port = 1, .handshake = 3, .use_fossil = c.use_fossil}, irq);
        EXPECT_EQ(irq, c.irq_after);
        EXPECT_EQ(line.line_carrier_lost(), 0) << "the same tty serves with or without the flag";
    }
}

} // namespace
} // namespace pegola::line
