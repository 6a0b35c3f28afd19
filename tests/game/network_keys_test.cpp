// The game's keys on a line whose keys come byte by byte (a socket, standard input), against a serial line's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/base/visit_end.h"
#include "door/game/game_play.h"
#include "door/line/line.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"

namespace pegola::game {
namespace {

using line::KeyFraming;
using testing::FakeHost;
using testing::FixedRandom;

// One run of a game: the pieces the caller sends and the hole the arrow should be on when the Q
// ends it.
struct KeysCase {
    const char* what;
    KeyFraming framing;
    std::vector<std::string> pieces; // each arrives at one wait of the door, as one packet would
    int cursor_at_quit;
};

TEST(NetworkKeys, KeysTypedAheadAllMoveTheArrowButAPauseStillDiscardsThem)
{
    // The arrow starts on hole 1, so a run whose keys do nothing ends on 1, and three 6 keys end
    // on 4. In the mixed case 6, ESC [ C and 6 make the three steps to hole 4, then ESC O A counts
    // as an 8 and the last 6 leaves the arrow on 3.
    const KeysCase cases[] = {
        {"three sixes in one packet", KeyFraming::per_key, {"666", "Q"}, 4},
        {"three sixes in three packets", KeyFraming::per_key, {"6", "6", "6", "Q"}, 4},
        {"keys and the quit in one packet", KeyFraming::per_key, {"66Q"}, 3},
        {"a cursor key in the middle is one key, its digit's", KeyFraming::per_key, {"6\x1b[C6\x1bOA6", "Q"}, 3},
        {"a key typed with D is discarded by the pause after it", KeyFraming::per_key, {"D6", "K", "Q"}, 1},
        {"serial: three sixes in one piece are one key, which means nothing", KeyFraming::burst, {"666", "Q"}, 1},
        {"serial: three sixes in three pieces", KeyFraming::burst, {"6", "6", "6", "Q"}, 4},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.line.framing = c.framing;
        terminal::set_colour_mode(host.door.state);
        host.door.state.plays_per_game = "3";
        // A fixed random source makes each run the same, so the final hole depends on the keys
        // alone.
        host.random = FixedRandom({0.0});
        for (const std::string& piece : c.pieces) host.caller_types(piece);
        // The quit leaves play_game by an exception, not by a return. The exit reason and the
        // used-up script then show that the Q ended the visit and that no piece was left unread.
        EXPECT_THROW(play_game(host.door), VisitEnded);
        EXPECT_EQ(host.door.state.exit_reason, ExitReason::game_over);
        EXPECT_TRUE(host.script_done());
        EXPECT_EQ(host.door.state.board.cursor, c.cursor_at_quit);
    }
}

// Where the arrow ends after the keys, each arriving on its own, on a line of the given framing.
int cursor_after(KeyFraming framing, const std::vector<std::string>& keys)
{
    FakeHost host;
    host.line.framing = framing;
    terminal::set_colour_mode(host.door.state);
    host.door.state.plays_per_game = "3";
    host.random = FixedRandom({0.0});
    for (const std::string& key : keys) host.caller_types(key);
    // The Q is added here, so callers pass only the moves; without it the game would have no key
    // to end on.
    host.caller_types("Q");
    // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns an int.
    EXPECT_THROW(play_game(host.door), VisitEnded);
    return host.door.state.board.cursor;
}

TEST(NetworkKeys, CursorKeysMoveTheArrowAsTheirDigitsDoOnEveryLine)
{
    // Covers both forms a terminal sends, ESC [ C and ESC O C, and one with parameters, ESC [ 1 ;
    // 5 C, which counts as the plain key.
    const struct {
        const char* digits;
        std::vector<std::string> keys;
    } cases[] = {
        {"66", {"\x1b[C", "\x1b[C"}},
        {"4", {"\x1b[D"}},
        {"662", {"\x1b[C", "\x1b[C", "\x1b[B"}},
        {"6668", {"\x1bOC", "\x1bOC", "\x1bOC", "\x1bOA"}},
        {"66", {"\x1b[1;5C", "\x1b[C"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> digits;
        for (const char* d = c.digits; *d; ++d) digits.emplace_back(1, *d);
        for (const KeyFraming framing : {KeyFraming::per_key, KeyFraming::burst}) {
            const int by_digits = cursor_after(framing, digits);
            // Guards the comparison after it: if neither digits nor cursor keys did anything, both
            // would end on 1 and look equal.
            EXPECT_NE(by_digits, 1) << c.digits << ": the digits move the arrow";
            EXPECT_EQ(cursor_after(framing, c.keys), by_digits) << c.digits;
        }
    }
    // Other sequences are no key of the game's.
    EXPECT_EQ(cursor_after(KeyFraming::per_key, {"\x1b[H", "\x1b[5~", "\x1b[E"}), 1);
}

TEST(NetworkKeys, TheSysopsCursorKeysMoveTheArrowToo)
{
    FakeHost host;
    terminal::set_colour_mode(host.door.state);
    host.door.state.plays_per_game = "3";
    host.random = FixedRandom({0.0});
    // A cursor key at the console is two bytes, a zero and a code. The length 4 must be given, as
    // the string would otherwise end at its first zero.
    host.door.console.type_keys(std::string("\0\x4d\0\x4d", 4));
    host.caller_types("Q");
    EXPECT_THROW(play_game(host.door), VisitEnded);
    EXPECT_EQ(host.door.state.board.cursor, cursor_after(KeyFraming::per_key, {"6", "6"}));
}

} // namespace
} // namespace pegola::game
