// The descriptor guard and the system calls every program makes the same way.
#include "core/descriptor.h"
#include "core/system_call.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/scratch_folder.h"

namespace pegola::core {
namespace {

// Asking for the descriptor's flags changes nothing and fails when the number is not open.
bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, ClosesWhenItGoesAndOnlyTheLastOwnerClosesIt)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    {
        Descriptor first(fds[0]);
        Descriptor second(std::move(first));
        // The moved-from guard must hold nothing, or both destructors would close the same number.
        EXPECT_FALSE(first.is_open());
        EXPECT_EQ(second.get(), fds[0]);
        Descriptor third;
        third = std::move(second);
        EXPECT_TRUE(is_open_descriptor(fds[0])) << "a move closes nothing";
    }
    EXPECT_FALSE(is_open_descriptor(fds[0]));
}

TEST(Descriptor, AssigningOverAnOpenOneClosesTheOldAndReleaseKeepsItOpen)
{
    int a[2], b[2];
    ASSERT_EQ(::pipe(a), 0);
    ASSERT_EQ(::pipe(b), 0);
    Descriptor held(a[0]);
    held = Descriptor(b[0]);
    EXPECT_FALSE(is_open_descriptor(a[0]));
    int kept = held.release();
    EXPECT_FALSE(held.is_open());
    // After release there is nothing to close, and that counts as success; the descriptor given up
    // must stay open.
    EXPECT_TRUE(held.close());
    EXPECT_TRUE(is_open_descriptor(kept));
    for (int fd : {kept, a[1], b[1]}) ::close(fd);
}

TEST(WriteAll, EveryByteReachesTheFileAndAFailureGivesItsErrno)
{
    testing::ScratchFolder folder;
    const std::string bytes(300000, 'p');
    {
        Descriptor fd = open_file((folder / "out").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_TRUE(fd.is_open());
        EXPECT_TRUE(write_all(fd.get(), bytes));
    }
    EXPECT_EQ(folder.contents("out"), bytes);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Writing to a pipe that has no reader raises SIGPIPE, which by default would end the test
    // program before EPIPE could be seen. The old handler is put back afterwards.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write_all(fds[1], "x"), Unexpected(EPIPE));
    std::signal(SIGPIPE, old);
    ::close(fds[1]);
    EXPECT_EQ(write_all(-1, "x"), Unexpected(EBADF));
    EXPECT_TRUE(write_all(-1, "")) << "nothing to write is no failure";
}

TEST(OpenFile, AFailedOpenIsADescriptorNotOpenWithErrnoSet)
{
    testing::ScratchFolder folder;
    Descriptor fd = open_file((folder / "missing").c_str(), O_RDONLY);
    EXPECT_FALSE(fd.is_open());
    EXPECT_EQ(errno, ENOENT);
}

// Run in a child, so that an open that waits for ever fails the test instead of hanging it.
int exit_code_of_child(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    // Polls every 10 ms, 500 times at most, which makes about five seconds. A child that is killed
    // or runs out of time gives -1, which no exit status can equal, as those run from 0 to 255.
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10'000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

TEST(OpenFile, AFifoWithNobodyAtItsOtherEndNeverHoldsTheOpen)
{
    testing::ScratchFolder folder;
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Reading, it opens at once (what it is decides what the program does with it); writing, it fails at once.
    EXPECT_EQ(exit_code_of_child([&] { return open_file(fifo.c_str(), O_RDONLY).is_open() ? 0 : 1; }), 0);
    // The child has its own errno, so it is examined there, straight after the open, and only the
    // verdict comes back.
    EXPECT_EQ(exit_code_of_child([&] {
                  const bool opened = open_file(fifo.c_str(), O_WRONLY).is_open();
                  return !opened && errno == ENXIO ? 0 : 1;
              }),
              0);
}

TEST(SyncFile, AFileWithNothingToSyncCountsAsSyncedAndABadOneDoesNot)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe does not support fsync, which refuses it with EINVAL; sync_file has to take that as
    // done, while a bad descriptor is still reported.
    EXPECT_TRUE(sync_file(fds[1]));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(sync_file(-1), Unexpected(EBADF));
}

} // namespace
} // namespace pegola::core
