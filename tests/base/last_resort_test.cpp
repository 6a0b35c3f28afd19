/*
 * Checks that what a program remembered about its descriptors and files is put back when it dies
 * without running destructors. Each death happens in a forked child, while the parent keeps the
 * same terminals and pipe open and looks at them afterwards. The second test stays in one process
 * and calls restore_all directly, to show that a forgotten entry is no longer acted on.
 */
#include "door/base/last_resort.h"

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace pegola {
namespace {

// Compares the four flag words, where cfmakeraw makes its visible changes, such as clearing ECHO
// and ICANON in c_lflag. Control characters and speeds are not compared.
bool same_modes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

// Makes a single read, so the descriptor must be non-blocking or a silent terminal would hang the
// test. No data and a failed read both give an empty string.
std::string readable_now(int fd)
{
    char bytes[64];
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    return std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// A child puts a terminal into raw mode, makes a pipe non-blocking, remembers both with a farewell for a second
// terminal and a file to remove (a console's socket), and dies in each way no destructor survives. Each part
// must come back on its own descriptor: the terminal as it was, the pipe blocking, the farewell on the second
// terminal only, the file gone; and the child must still die of the signal.
TEST(LastResort, EveryDeathWithoutDestructorsGivesEachDescriptorBackItsOwnPart)
{
    // std::terminate ends in abort by default, so that case expects SIGABRT as well.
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
        int master = -1, slave = -1, screen_master = -1, screen_slave = -1, pipe_ends[2] = {-1, -1};
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::openpty(&screen_master, &screen_slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::pipe(pipe_ends), 0);
        for (int fd : {master, screen_master}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        termios found{};
        ASSERT_EQ(::tcgetattr(slave, &found), 0);
        // Taken before the fork, as the child needs the original flags to remember. Parent and
        // child share the pipe's open file description, so a change by the child, and its undoing,
        // is visible in the parent.
        const int pipe_flags = ::fcntl(pipe_ends[1], F_GETFL);
        char socket_path[] = "/tmp/pegola-last-resort-XXXXXX";
        // mkstemp writes the final name over the X's, so the path has to be a writable array. Only
        // the file's existence matters, and its descriptor is closed at once.
        const int socket_stand_in = ::mkstemp(socket_path);
        ASSERT_GE(socket_stand_in, 0);
        ::close(socket_stand_in);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            termios raw = found;
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
            ::fcntl(pipe_ends[1], F_SETFL, pipe_flags | O_NONBLOCK);
            // Everything must be remembered before death.die(), and with the values found, not the
            // raw ones set just above.
            last_resort::remember(last_resort::Restore(slave, found)
                                      .with_flags(pipe_ends[1], pipe_flags)
                                      .with_farewell(screen_slave, "\x1b[?7h"));
            // A second entry without a terminal, so several entries must all be carried out.
            last_resort::remember(last_resort::Restore().with_removal(socket_path));
            last_resort::install();
            // Should this return, the child exits normally and the parent's WIFSIGNALED check
            // fails.
            death.die();
            ::_exit(0);
        }
        int status = 0;
        // Waiting comes before the checks below, since the restoring is done by the dying child.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), death.signal_number);
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_TRUE(same_modes(after, found));
        EXPECT_EQ(::fcntl(pipe_ends[1], F_GETFL) & O_NONBLOCK, 0) << "the pipe is blocking again";
        // What is written to a slave side is read at its master. The farewell holds no newline, so
        // the terminal's output processing leaves it unchanged.
        EXPECT_EQ(readable_now(screen_master), "\x1b[?7h");
        EXPECT_EQ(readable_now(master), "") << "the farewell went to the wrong terminal";
        EXPECT_NE(::access(socket_path, F_OK), 0) << "the file to remove is still there";
        ::unlink(socket_path);
        for (int fd : {master, slave, screen_master, screen_slave, pipe_ends[0], pipe_ends[1]}) ::close(fd);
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
    // Raw mode is set after the forgetting, so a slot still in use would make restore_all bring
    // back the found modes and fail the comparison.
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
