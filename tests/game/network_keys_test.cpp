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

struct KeysCase {
    const char* what;
    KeyFraming framing;
    std::vector<std::string> pieces; // each arrives at one wait of the door, as one packet would
    int cursor_at_quit;
};

TEST(NetworkKeys, KeysTypedAheadAllMoveTheArrowButAPauseStillDiscardsThem)
{
    const KeysCase cases[] = {
        {"three sixes in one packet", KeyFraming::per_key, {"666", "Q"}, 4},
        {"three sixes in three packets", KeyFraming::per_key, {"6", "6", "6", "Q"}, 4},
        {"keys and the quit in one packet", KeyFraming::per_key, {"66Q"}, 3},
        {"a cursor key in the middle is one key", KeyFraming::per_key, {"6\x1b[C6\x1bOA6", "Q"}, 4},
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
        host.random = FixedRandom({0.0});
        for (const std::string& piece : c.pieces) host.caller_types(piece);
        EXPECT_THROW(play_game(host.door), VisitEnded);
        EXPECT_EQ(host.door.state.exit_reason, ExitReason::game_over);
        EXPECT_TRUE(host.script_done());
        EXPECT_EQ(host.door.state.board.cursor, c.cursor_at_quit);
    }
}

} // namespace
} // namespace pegola::game
