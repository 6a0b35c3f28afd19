// A line whose sends gather, as the door's lines do: what is sent between two pushes leaves together at the
// push, a long text streams at once, and between two pushes the line answers from what it knows.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "door/line/stream_line.h"
#include "tests/line/stream_ends.h"

namespace pegola::line {
namespace {

using namespace testing;

class GatheredSends : public ::testing::TestWithParam<StreamKind> {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        ends = StreamEnds::make(GetParam());
        stream = std::make_unique<StreamLine>(ends.door_read_fd(), ends.door_write_fd());
        stream->gather_sends();
        open_line(*stream);
    }
    StreamEnds ends;
    std::unique_ptr<StreamLine> stream;
    StreamLine& line() { return *stream; }
};

INSTANTIATE_TEST_SUITE_P(Kinds, GatheredSends,
                         ::testing::Values(StreamKind::socket, StreamKind::pipes, StreamKind::pty),
                         [](const auto& kind) { return std::string(stream_name(kind.param)); });

TEST_P(GatheredSends, WhatIsSentBetweenTwoPushesLeavesAtThePushInOrder)
{
    line().line_send("\x1b[11;42H ");
    line().line_send("\x1b[11;50H>");
    EXPECT_TRUE(line().line_output_waiting());
    EXPECT_FALSE(line().line_output_behind()) << "gathered is not refused";
    EXPECT_EQ(line().output_wait_handle(), -1) << "nothing to wait for before the push";
    EXPECT_EQ(ends.caller_takes(), "");
    line().line_push_output();
    EXPECT_EQ(ends.caller_receives(18), "\x1b[11;42H \x1b[11;50H>");
    EXPECT_FALSE(line().line_output_waiting());
}

TEST_P(GatheredSends, ALongTextStreamsWithoutAPush)
{
    const std::string text(3 * ByteChannel::gather_limit, 'x');
    line().line_send(text);
    const std::string first = ends.caller_receives(ByteChannel::gather_limit);
    EXPECT_GE(first.size(), ByteChannel::gather_limit) << "past the gather limit, the text goes at once";
    line().line_push_output();
    EXPECT_TRUE(first + ends.caller_receives(text.size() - first.size()) == text) << "bytes lost or reordered";
}

TEST_P(GatheredSends, ALineReadDryAndTheCarrierAreLookedAtAgainAfterThePush)
{
    EXPECT_EQ(line().line_has_input(), 0);
    ends.caller_sends("k");
    // The key waits in the kernel, where it wakes the door's next wait; the line answers only after it.
    pollfd wait{line().wait_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 5000), 1);
    EXPECT_EQ(line().line_has_input(), 0);
    line().line_push_output();
    EXPECT_EQ(door_receives(line(), 1), "k");

    EXPECT_EQ(line().line_carrier_lost(), 0);
    ends.caller_leaves();
    line().line_push_output();
    EXPECT_TRUE(carrier_goes(line()));
}

// The door's wait for a key: until the line's handle is ready, then the push and the word that the wait
// watched the line.
void door_waits(Line& line)
{
    pollfd wait{line.wait_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 5000), 1);
    line.line_push_output();
    line.line_watched_by_wait();
}

TEST_P(GatheredSends, AfterAWaitThatWatchedTheLineALossIsStillFoundByTheReadThatFollows)
{
    ends.caller_sends("k");
    door_waits(line());
    EXPECT_EQ(line().line_carrier_lost(), 0);
    EXPECT_EQ(door_receives(line(), 1), "k");
    line().line_send("answer");
    line().line_push_output();
    EXPECT_EQ(ends.caller_receives(6), "answer");

    ends.caller_leaves();
    door_waits(line());
    EXPECT_EQ(line().line_has_input(), 0);
    EXPECT_NE(line().line_carrier_lost(), 0) << "the read finds the loss without a look at the carrier";
    line().line_send("lost");
    line().line_push_output();
    EXPECT_FALSE(line().line_output_waiting()) << "nothing is kept for a caller who has gone";
}

TEST(GatheredSendsOverTwoDescriptors, AWriteSideThatGoesIsFoundAfterAWaitThatWatchedOnlyTheReadSide)
{
    std::signal(SIGPIPE, SIG_IGN);
    StreamEnds ends = StreamEnds::make(StreamKind::pipes);
    StreamLine line(ends.door_read_fd(), ends.door_write_fd());
    line.gather_sends();
    open_line(line);
    // Whoever read the door's output has gone; the caller's side of its input is still open.
    ends.caller_read.reset();
    // A wait for a key that timed out at the minute tick: it watched the read side, which said nothing.
    line.line_push_output();
    line.line_watched_by_wait();
    EXPECT_NE(line.line_carrier_lost(), 0) << "found at the look after the wait, not at the next write";
}

} // namespace
} // namespace pegola::line
