#include "door/base/last_resort.h"

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace pegola {
namespace {

bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

// A child puts a terminal into raw mode, remembers it, and dies in each way no destructor survives; the
// terminal must come back as it was, the farewell must reach it, and the child must still die of the signal.
TEST(LastResort, EveryDeathWithoutDestructorsGivesTheTerminalBack)
{
    const struct {
        const char* label;
        void (*die)();
        int signal_number;
    } deaths[] = {
        {"segmentation fault", [] { ::raise(SIGSEGV); }, SIGSEGV},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"terminate", [] { std::terminate(); }, SIGABRT},
        {"floating point", [] { ::raise(SIGFPE); }, SIGFPE},
    };
    for (const auto& death : deaths) {
        SCOPED_TRACE(death.label);
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios found{};
        ASSERT_EQ(::tcgetattr(slave, &found), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            termios raw = found;
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
            last_resort::remember(last_resort::Restore(slave, found).with_farewell(slave, "\x1b[?7h"));
            last_resort::install();
            death.die();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), death.signal_number);
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_TRUE(same_modes(after, found));
        char bytes[64];
        const ssize_t got = ::read(master, bytes, sizeof bytes);
        EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), "\x1b[?7h");
        ::close(master);
        ::close(slave);
    }
}

TEST(LastResort, AForgottenTerminalIsLeftAlone)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found{};
    ASSERT_EQ(::tcgetattr(slave, &found), 0);
    termios raw = found;
    ::cfmakeraw(&raw);
    const int slot = last_resort::remember({slave, found});
    ASSERT_GE(slot, 0);
    last_resort::forget(slot);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    last_resort::restore_all();
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(same_modes(after, raw));
    ::close(master);
    ::close(slave);
}

} // namespace
} // namespace pegola
