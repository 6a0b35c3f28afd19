/*
 * Runs check_inherited_handle on descriptors of many kinds and on numbers that are not open, and
 * compares the kind and the sentence it returns. A table pairs a function that makes each
 * descriptor with the expected answer. The loop makes one descriptor at a time, checks it while it
 * is open, and lets its Fd close it before the next case. Handles that are not open have a test of
 * their own, since there is nothing to make or close.
 */
#include "door/line/inherited_handle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/line/stream_ends.h"

namespace pegola::line {
namespace {

using namespace testing;

struct HandleCase {
    const char* what;
    // Called inside the loop, so the descriptor does not exist until its case runs and the caller
    // of make owns it.
    std::function<Fd()> make;
    HandleKind kind;
    // Only a part of the sentence, because the handle number in it is known only at run time.
    const char* reason_part;
};

TEST(InheritedHandle, SaysWhatKindEachDescriptorIs)
{
    // Each case's caller end stays open while its descriptor is looked at.
    StreamEnds socket = StreamEnds::make(StreamKind::socket);
    StreamEnds pty = StreamEnds::make(StreamKind::pty);
    StreamEnds pipes = StreamEnds::make(StreamKind::pipes);
    // The stream cases hand out duplicates: the loop's Fd closes its copy, while the StreamEnds
    // above still closes the original once.
    const HandleCase cases[] = {
        {"socket pair end", [&] { return Fd(::dup(socket.door_read_fd())); }, HandleKind::connected_socket,
         "is a connected socket"},
        {"pty slave", [&] { return Fd(::dup(pty.door_read_fd())); }, HandleKind::terminal, "is a terminal"},
        {"pipe", [&] { return Fd(::dup(pipes.door_read_fd())); }, HandleKind::other,
         "is a pipe, not a socket or a terminal"},
        {"regular file", [] { return Fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC)); }, HandleKind::other,
         "is a regular file"},
        {"/dev/null", [] { return Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }, HandleKind::other,
         "is a character device, not a socket or a terminal"},
        {"listening socket",
         [] {
             Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
             sockaddr_in any{};
             any.sin_family = AF_INET;
             any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             ::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any);
             ::listen(fd.get(), 1);
             // Moves ownership out, so the listening socket is still open when it is checked.
             return fd;
         },
         HandleKind::other, "is a socket without a caller on it"},
        {"datagram socket", [] { return Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }, HandleKind::other,
         "not a stream socket"},
    };
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fd fd = c.make();
        // A descriptor that could not be made would be -1 and test the wrong thing, so the test
        // stops here.
        ASSERT_GE(fd.get(), 0);
        const HandleCheck check = check_inherited_handle(fd.get());
        EXPECT_EQ(check.kind, c.kind);
        // The space after the number keeps handle 1 from matching a sentence about handle 12.
        EXPECT_NE(check.reason.find("Handle " + std::to_string(fd.get()) + " "), std::string::npos) << check.reason;
        EXPECT_NE(check.reason.find(c.reason_part), std::string::npos) << check.reason;
    }
}

TEST(InheritedHandle, NotOpenNamesTheHandleAndTheSystemsReason)
{
    // -1 can never be a descriptor, while 1000 is a possible number that the test expects to find
    // unused.
    for (int handle : {-1, 1000}) {
        const HandleCheck check = check_inherited_handle(handle);
        EXPECT_EQ(check.kind, HandleKind::not_open);
        EXPECT_EQ(check.reason, "Handle " + std::to_string(handle) + " is not an open descriptor: Bad file descriptor");
    }
}

} // namespace
} // namespace pegola::line
