// TelnetLine over a StreamLine on a socket pair: the test is a telnet client, byte for byte.
#include "door/line/telnet_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/line/stream_line.h"
#include "tests/line/stream_ends.h"

namespace pegola::line {
namespace {

using namespace testing;
using namespace std::string_literals;

const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe", SB = "\xfa", SE = "\xf0";
const std::string ECHO_ = "\x01", SGA = "\x03", BINARY = "\x00"s, TTYPE = "\x18", NAWS = "\x1f";
const std::string kOffers = IAC + WILL + ECHO_ + IAC + WILL + SGA;

// Long texts are cut for the failure message.
std::string shown(const std::string& text)
{
    return text.size() <= 40 ? text : text.substr(0, 40) + "... (" + std::to_string(text.size()) + " bytes)";
}

struct TelnetCaller {
    StreamEnds ends = StreamEnds::make(StreamKind::socket);
    StreamLine stream{ends.door_read_fd(), ends.door_write_fd()};
    TelnetLine line{stream};

    TelnetCaller() { open_line(line); }

    // Everything the door reads once the caller's bytes are all in, all at once or byte by byte. The door
    // reads while the caller sends, as it would, so a flood larger than the socket's buffer gets through.
    std::string door_reads_after(std::string_view data, bool byte_by_byte)
    {
        // A last byte of data tells that everything before it has been through.
        const std::string with_end = std::string(data) + ".";
        std::string_view bytes = with_end;
        std::string got;
        const auto deadline = Clock::now() + kPatience;
        while (!bytes.empty() && ms_until(deadline) > 0) {
            const std::size_t size = byte_by_byte ? 1 : bytes.size();
            const ssize_t sent = ::write(ends.caller_write.get(), bytes.data(), size);
            if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
            while (line.line_has_input() != 0) got.push_back(static_cast<char>(line.line_read_byte()));
        }
        EXPECT_TRUE(bytes.empty()) << bytes.size() << " bytes left unsent";
        if (const auto end = got.find('.'); end != std::string::npos) return got.substr(0, end);
        return got + door_receives_until_dot();
    }

    std::string door_receives_until_dot()
    {
        std::string got;
        for (;;) {
            const std::string one = door_receives(line, 1);
            if (one.empty()) return got + "<nothing more>";
            if (one == ".") return got;
            got += one;
        }
    }
};

TEST(TelnetLine, OffersEchoAndSuppressGoAheadOnceAtOpening)
{
    TelnetCaller caller;
    EXPECT_EQ(caller.ends.caller_receives(kOffers.size()), kOffers);
    EXPECT_EQ(caller.line.key_framing(), KeyFraming::per_key);
}

struct InputCase {
    const char* what;
    std::string caller_sends;
    std::string door_reads;
    std::string door_answers; // besides the offers
};

// Each case sent in one piece and byte by byte, each to a new caller who has taken the door's offers.
template <std::size_t N>
void expect_each(const InputCase (&cases)[N])
{
    for (const InputCase& c : cases) {
        for (const bool byte_by_byte : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byte_by_byte ? ", byte by byte" : ", in one piece"));
            TelnetCaller caller;
            ASSERT_EQ(caller.ends.caller_receives(kOffers.size()), kOffers);
            EXPECT_EQ(caller.door_reads_after(c.caller_sends, byte_by_byte), c.door_reads);
            EXPECT_EQ(caller.ends.caller_takes(), c.door_answers);
        }
    }
}

TEST(TelnetLine, TheReaderGetsOnlyTheCallersDataAndEveryOptionIsAnsweredOnce)
{
    const InputCase cases[] = {
        {"plain keys", "abc 6", "abc 6", ""},
        {"CR NUL is one ENTER", "Y\r\0N"s, "Y\rN", ""},
        {"CR LF is one ENTER", "Y\r\nN", "Y\rN", ""},
        {"CR CR NUL", "\r\r\0"s, "\r\r", ""},
        {"a lone LF or NUL is kept", "\n\0"s, "\n\0"s, ""},
        {"IAC IAC is a 0xFF byte", "a" + IAC + IAC + "b",
         "a\xff"
         "b",
         ""},
        {"agreement to the offers", IAC + DO + ECHO_ + IAC + DO + SGA + "k", "k", ""},
        {"refusal of the offers", IAC + DONT + ECHO_ + IAC + DONT + SGA + "k", "k", ""},
        {"binary both ways", IAC + WILL + BINARY + IAC + DO + BINARY + "k", "k",
         IAC + DO + BINARY + IAC + WILL + BINARY},
        {"unsupported options refused", IAC + WILL + NAWS + IAC + DO + TTYPE + "k", "k",
         IAC + DONT + NAWS + IAC + WONT + TTYPE},
        {"window size", IAC + SB + NAWS + "\x00\x50\x00\x19"s + IAC + SE + "k", "k", ""},
        {"terminal type with an escaped 0xFF",
         IAC + SB + TTYPE +
             "\x00"
             "ANSI" +
             IAC + IAC + IAC + SE + "k",
         "k", ""},
        {"commands", IAC + "\xf1" + "a" + IAC + "\xf6" + IAC + "\xf9" + "b", "ab", ""}, // NOP, AYT, GA
        {"what a client sends at connect",
         IAC + DO + ECHO_ + IAC + WILL + NAWS + IAC + DO + SGA + IAC + WILL + TTYPE + IAC + SB + NAWS +
             "\x00\x50\x00\x19"s + IAC + SE +
             "\x1b[!"
             "RIPSCRIP015400",
         "\x1b[!RIPSCRIP015400", IAC + DONT + NAWS + IAC + DONT + TTYPE},
    };
    expect_each(cases);
}

TEST(TelnetLine, ACallerWhoRepeatsItselfGetsNoLoop)
{
    TelnetCaller caller;
    ASSERT_EQ(caller.ends.caller_receives(kOffers.size()), kOffers);
    // A BBS negotiated ECHO and SGA before the door; its client confirms again, and again.
    const std::string confirm = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + SGA;
    EXPECT_EQ(caller.door_reads_after(confirm + confirm + confirm, false), "");
    EXPECT_EQ(caller.ends.caller_takes(), IAC + DO + SGA) << "one answer to the caller's own offer, no more";
    EXPECT_EQ(caller.door_reads_after(IAC + DONT + ECHO_ + IAC + DONT + ECHO_, false), "");
    EXPECT_EQ(caller.ends.caller_takes(), IAC + WONT + ECHO_) << "the refusal is confirmed once and not offered again";
}

TEST(TelnetLine, SentBytesPassUntouchedButAnIacIsDoubled)
{
    TelnetCaller caller;
    ASSERT_EQ(caller.ends.caller_receives(kOffers.size()), kOffers);
    std::string all = every_byte_value();
    caller.line.line_send("Name: \xff"
                          "Ann\r\n");
    caller.line.line_send(all);
    const std::string expected = "Name: \xff\xff"
                                 "Ann\r\n" +
                                 all.substr(0, 255) + "\xff\xff";
    EXPECT_EQ(caller.ends.caller_receives(expected.size()), expected);
}

TEST(TelnetLine, EndlessSubnegotiationIsSkippedToItsEndAndNothingOfItIsRead)
{
    TelnetCaller caller;
    ASSERT_EQ(caller.ends.caller_receives(kOffers.size()), kOffers);
    std::string flood = IAC + SB + TTYPE;
    for (int i = 0; i < 300'000; ++i) flood += "x\xff\xff";
    flood += IAC + SE + "key";
    EXPECT_EQ(shown(caller.door_reads_after(flood, false)), "key");
    // And a second one after it, to see that the first left nothing behind.
    EXPECT_EQ(shown(caller.door_reads_after(IAC + SB + NAWS + std::string(40'000, 'y') + IAC + SE + "Q", false)), "Q");
}

TEST(TelnetLine, FloodOfCommandsYieldsNothingAndTheNextKeyStillArrives)
{
    TelnetCaller caller;
    ASSERT_EQ(caller.ends.caller_receives(kOffers.size()), kOffers);
    std::string flood;
    for (int i = 0; i < 50'000; ++i) flood += IAC + "\xf1" + IAC + DO + ECHO_;
    caller.ends.caller_sends(flood.substr(0, 4000));
    // Each look for input takes a bounded piece: the door returns, with nothing to read.
    EXPECT_EQ(caller.line.line_has_input(), 0);
    EXPECT_EQ(shown(caller.door_reads_after(flood + "6", false)), "6");
    EXPECT_EQ(caller.ends.caller_takes(), "") << "the caller's repeated DO ECHO is not answered";
}

TEST(TelnetLine, PurgeDropsTheCallersDataButStillAnswersTheirNegotiation)
{
    TelnetCaller caller;
    ASSERT_EQ(caller.ends.caller_receives(kOffers.size()), kOffers);
    caller.ends.caller_sends("typed ahead" + IAC + WILL + NAWS + "more");
    ASSERT_EQ(door_receives(caller.line, 1), "t");
    caller.line.line_purge_input();
    EXPECT_EQ(caller.line.line_has_input(), 0);
    EXPECT_EQ(caller.ends.caller_receives(3), IAC + DONT + NAWS);
    EXPECT_EQ(caller.door_reads_after("Y", false), "Y");
}

TEST(TelnetLine, ASubnegotiationForARefusedOptionStartsNothing)
{
    // COMPRESS2 (86) was never agreed; a protocol that started inflating here would eat the plain bytes after it.
    const std::string compress2 = "\x56";
    const InputCase cases[] = {
        {"ended by IAC SE", IAC + SB + compress2 + IAC + SE + "plain keys", "plain keys", ""},
        {"ended by another command", IAC + SB + compress2 + IAC + "\xf1" + "plain keys", "plain keys", ""},
        {"ended by a negotiation", IAC + SB + compress2 + IAC + WILL + NAWS + "plain keys", "plain keys",
         IAC + DONT + NAWS},
        {"one after another", IAC + SB + compress2 + IAC + SE + IAC + SB + compress2 + IAC + SE + "k", "k", ""},
    };
    expect_each(cases);
}

TEST(TelnetLine, AnswersToACallerWhoStopsReadingHoldBackTheirInputOnceTheQueueIsFull)
{
    TelnetCaller caller;
    StreamEnds& ends = caller.ends;
    TelnetLine& line = caller.line;
    ::fcntl(ends.caller_write.get(), F_SETFL, ::fcntl(ends.caller_write.get(), F_GETFL) | O_NONBLOCK);
    // Each pair makes the door answer twice (WILL ECHO, WONT ECHO); the caller reads none of it.
    std::string flood;
    for (int i = 0; i < 4096; ++i) flood += IAC + DONT + ECHO_ + IAC + DO + ECHO_;
    std::size_t sent = 0;
    bool held_back = false;
    const auto deadline = Clock::now() + kPatience;
    while (ms_until(deadline) > 0) {
        const ssize_t n = ::write(ends.caller_write.get(), flood.data(), flood.size());
        if (n > 0) sent += static_cast<std::size_t>(n);
        EXPECT_EQ(line.line_has_input(), 0);
        // Both ways full: the door reads no more of the caller, and its waits no longer watch the stream.
        if (n <= 0 && line.wait_handle() == -1) {
            held_back = true;
            break;
        }
    }
    ASSERT_TRUE(held_back) << sent << " bytes sent";
    // However often the door looks for a key, it reads no more: the caller's connection stays full.
    for (int look = 0; look < 100; ++look) EXPECT_EQ(line.line_has_input(), 0);
    EXPECT_EQ(::write(ends.caller_write.get(), flood.data(), flood.size()), -1)
        << "the door read on and queued its answers without end";
    EXPECT_GT(sent, StreamLine::output_queue_limit) << "the flood answered more than the queue holds";
    EXPECT_TRUE(line.line_output_full());
    EXPECT_NE(line.output_wait_handle(), -1);

    // Once the caller reads, the answers go out, the rest of the flood is read and answered, and the caller's
    // key behind it arrives.
    std::string answers;
    std::string key_read;
    std::string_view key = "6";
    const auto second_deadline = Clock::now() + kPatience;
    while (key_read.empty() && ms_until(second_deadline) > 0) {
        answers += ends.caller_takes();
        if (!key.empty() && ::write(ends.caller_write.get(), key.data(), key.size()) == 1) key = {};
        line.line_push_output();
        while (line.line_has_input() != 0) key_read.push_back(static_cast<char>(line.line_read_byte()));
        pollfd wait{ends.caller_read.get(), POLLIN, 0};
        ::poll(&wait, 1, 5);
    }
    EXPECT_EQ(key_read, "6");
    answers += ends.caller_takes();
    // The first DONT only refuses the door's offer; from then on each DO and DONT is answered once, in order.
    const std::string answer_pair = IAC + WILL + ECHO_ + IAC + WONT + ECHO_;
    ASSERT_GE(answers.size(), kOffers.size() + answer_pair.size());
    EXPECT_EQ(answers.substr(0, kOffers.size()), kOffers);
    for (std::size_t at = kOffers.size(); at < answers.size(); at += answer_pair.size())
        ASSERT_EQ(answers.substr(at, answer_pair.size()), answer_pair.substr(0, answers.size() - at))
            << "at byte " << at << " of " << answers.size();
}

TEST(TelnetLine, CarrierAndOutputQueueAreTheStreams)
{
    TelnetCaller caller;
    EXPECT_EQ(caller.line.wait_handle(), caller.ends.door_read_fd());
    EXPECT_FALSE(caller.line.line_output_waiting());
    caller.ends.caller_leaves();
    EXPECT_TRUE(carrier_goes(caller.line));
    EXPECT_EQ(caller.line.line_has_input(), 0);
}

} // namespace
} // namespace pegola::line
