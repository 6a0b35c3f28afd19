/*
 * Plays whole games against a caller whose keys are all queued beforehand, then checks the screens
 * that caller would have seen. ScriptedGame queues the keys and, while play_game runs, notes how
 * many bytes had been sent when a key was waiting. Afterwards a test replays the bytes up to a
 * chosen key into a CallerScreen to compare text and colours, and reads the account, plays and
 * board from the door's state. The order is therefore fixed: type everything, play once, then
 * look.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "door/base/board.h"
#include "door/base/visit_end.h"
#include "door/game/game_play.h"
#include "door/terminal/output.h"
#include "tests/support/fake_host.h"
#include "tests/support/solution_from_hole_one.h"

namespace pegola::game {
namespace {

using terminal::Attribute;
using namespace testing::shown;
using testing::CallerScreen;
using testing::FakeHost;
using testing::FixedRandom;

// A game against a scripted caller, every play starting with hole 1 empty.
class ScriptedGame {
public:
    explicit ScriptedGame(std::string plays_per_game = "3")
    {
        // The colour checks need colour mode, so it is set before anything is drawn.
        terminal::set_colour_mode(host.door.state);
        // The setting stays text because play_game works out the number itself; that lets a test
        // pass values such as "PLENTY" or "2.5".
        host.door.state.plays_per_game = std::move(plays_per_game);
        host.random = FixedRandom({0.0});
        // Bytes that have arrived and not yet been read are a key the door is about to take: what was sent
        // up to then is what the caller saw while the door waited for it.
        host.door.hangup_requested = [this] {
            // One length is stored for each poll that finds bytes waiting, so entry n belongs to
            // key n as long as the door polls once for each key it takes. The lambda holds this,
            // so the object must stay where it was built.
            if (!host.line.waiting.empty() && sent_when_key.size() < keys_typed)
                sent_when_key.push_back(host.line.sent.size());
            // Never asks for a hang-up: a scripted game has to end through its keys or through the
            // line.
            return false;
        };
    }

    void type(std::initializer_list<std::string> keys)
    {
        for (const std::string& key : keys) type(key);
    }
    // One call is one delivery and counts as one key, even when the string holds two characters,
    // as "66" does. Nothing is read until play_game runs.
    void type(const std::string& key)
    {
        host.caller_types(key);
        ++keys_typed;
    }
    // Moves the arrow from cursor to hole with key 6, then presses SPACE.
    void space_at(int hole)
    {
        // Key 6 only steps forward, wrapping from the last hole to hole 1. With 15 holes, going
        // from 4 to 1 types twelve keys, so tests take key numbers from keys() instead of counting
        // by hand.
        for (; cursor != hole; cursor = cursor % hole_count + 1) type("6");
        type(" ");
    }
    void jump(const Jump& jump)
    {
        space_at(jump.from);
        space_at(jump.to);
    }
    void jumps(std::span<const Jump> jumps)
    {
        for (const Jump& j : jumps) jump(j);
    }
    // D and the key that continues; the next play's arrow starts at hole 1.
    void score()
    {
        type({"D", "K"});
        cursor = 1;
    }

    // Plays until the visit ends; every key typed must have been taken.
    void play()
    {
        // Even an ordinary quit leaves play_game as a VisitEnded exception; the exit reason tells
        // it from a lost caller.
        EXPECT_THROW(play_game(host.door), VisitEnded);
        EXPECT_EQ(host.door.state.exit_reason, ExitReason::game_over);
        EXPECT_TRUE(host.script_done()) << "the game ended before all keys were taken";
        // A missing snapshot would shift the later ones, and seen_before_key would then show the
        // wrong moment.
        EXPECT_EQ(sent_when_key.size(), keys_typed);
    }

    // What the caller saw while the door waited for key number n (from 0), or at the end.
    CallerScreen seen_before_key(std::size_t n) const
    {
        CallerScreen screen;
        // Replays everything from the start of the game, not just the latest screen, so clears()
        // counts all the clears so far. The at() throws if key n has no snapshot.
        screen.feed(std::string_view(host.line.sent).substr(0, sent_when_key.at(n)));
        return screen;
    }
    // The last key quits or leaves, and leaving clears the screen: this is the game as it was left.
    CallerScreen seen_before_last_key() const { return seen_before_key(keys_typed - 1); }
    // Read between two type calls, this is also the number of the next key to be typed, which is
    // how tests mark a moment to look at later.
    std::size_t keys() const { return keys_typed; }

    FakeHost host;
    // The hole the arrow should be on. Only space_at and score keep it up to date; an arrow key
    // typed directly does not.
    int cursor = 1;

private:
    std::size_t keys_typed = 0;
    std::vector<std::size_t> sent_when_key;
};

// Eight columns are read so that the blanks after the number are compared too, which shows that no
// digit of a longer number was left behind.
std::string plays_field(const CallerScreen& screen) { return screen.text(5, 14, 8); }

TEST(Scoring, DOnAFreshBoardWinsNothingAndUsesOnePlay)
{
    ScriptedGame game;
    game.type({"D", "K", "Q"});
    game.play();

    // Key 0 is D, so the screen before key 1 is the result message waiting for K, and the screen
    // before key 2 is the next play waiting for Q.
    CallerScreen waiting = game.seen_before_key(1);
    EXPECT_EQ(waiting.text(18, 37, 24), "     YOU LEFT 14 PEG(S)!");
    EXPECT_EQ(waiting.colour(18, 42), cyan);
    EXPECT_EQ(waiting.text(19, 37, 31), " NO WIN! YOU LEFT TOO MANY!    ");
    EXPECT_EQ(waiting.colour(19, 38), yellow);
    EXPECT_EQ(waiting.text(20, 37, 27), "<PRESS ANY KEY TO CONTINUE>");
    EXPECT_EQ(waiting.colour(20, 37), white);
    EXPECT_EQ(waiting.text(4, 14, 3), "$0 ");
    EXPECT_EQ(plays_field(waiting), "3       ");

    CallerScreen next_play = game.seen_before_key(2);
    for (int row = 18; row <= 20; ++row) EXPECT_EQ(next_play.text(row, 37, 31), std::string(31, ' ')) << row;
    EXPECT_EQ(plays_field(next_play), "2       ");
    EXPECT_EQ(next_play.colour(7, 51), black_on_blue) << "the next play's start hole";
    EXPECT_EQ(next_play.text(7, 50, 1), ">");
    EXPECT_EQ(game.host.door.state.current.account, 0);
    EXPECT_EQ(game.host.door.state.plays_left, 2);
    // Neither the game key nor the key that continued is echoed where the cursor was parked.
    EXPECT_EQ(next_play.row(22), std::string(80, ' '));
    EXPECT_EQ(next_play.text(19, 3, 10), std::string(10, ' '));
}

TEST(Scoring, PayoutByPegsLeft)
{
    // A fresh board has 14 pegs and each jump removes one, so pegs is 14 - jumps. The play just
    // scored is taken off the 3 and only a single peg left adds five: 3 - 1 + 5 = 7, against 2 in
    // the other rows.
    struct Case {
        int jumps;
        int pegs;
        double account; // from 2000
        std::string money;
        std::string result_line;
        std::int16_t plays_after; // from 3
    };
    const Case cases[] = {
        {13, 1, 3000, "$3,000", "YOU WIN $1000 & FIVE PLAYS!   ", 7},
        {12, 2, 2500, "$2,500", "       YOU WIN $500!           ", 2},
        {11, 3, 2300, "$2,300", "       YOU WIN $300!           ", 2},
        {10, 4, 2050, "$2,050", "       YOU WIN $50!           ", 2},
        {9, 5, 2010, "$2,010", "       YOU WIN $10!           ", 2},
        {8, 6, 2000, "$2,000", " NO WIN! YOU LEFT TOO MANY!    ", 2},
        {1, 13, 2000, "$2,000", " NO WIN! YOU LEFT TOO MANY!    ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pegs);
        ScriptedGame game;
        game.host.door.state.current.account = 2000;
        game.jumps(std::span(testing::solution_from_hole_one).first(static_cast<std::size_t>(c.jumps)));
        // The number of the D that score() types next; scored + 1 is then the key that dismisses
        // the result.
        const std::size_t scored = game.keys();
        game.score();
        game.type("Q");
        game.play();

        CallerScreen waiting = game.seen_before_key(scored + 1);
        const std::string pegs_line = "     YOU LEFT " + std::to_string(c.pegs) + " PEG(S)!";
        EXPECT_EQ(waiting.text(18, 37, static_cast<int>(pegs_line.size())), pegs_line);
        EXPECT_EQ(waiting.text(19, 37, static_cast<int>(c.result_line.size())), c.result_line);
        EXPECT_EQ(waiting.text(4, 14, 6), c.money);
        EXPECT_EQ(waiting.colour(4, 14), yellow);
        EXPECT_EQ(plays_field(waiting), "3       ") << "the plays field changes only once the key is pressed";
        EXPECT_EQ(game.host.door.state.current.account, c.account);

        CallerScreen next_play = game.seen_before_last_key();
        const std::string plays = std::to_string(c.plays_after);
        EXPECT_EQ(plays_field(next_play), plays + std::string(8 - plays.size(), ' '));
        EXPECT_EQ(game.host.door.state.plays_left, c.plays_after);
        // Counts pegs as drawn, not as stored. An empty hole is black on blue and is passed over,
        // and the title on row 3, which also has an O, lies outside the rows searched.
        int pegs = 0;
        for (int row = 5; row <= 17; ++row)
            for (int col = 30; col <= 73; ++col)
                if (next_play.text(row, col, 1) == "O" && next_play.colour(row, col) == white_on_blue) ++pegs;
        EXPECT_EQ(pegs, 14) << "a full board again but for the next start hole";
    }
}

TEST(Scoring, PlaysLeftComesFromPlaysPerGameAndIsTestedOnlyAfterAPlay)
{
    struct Case {
        const char* plays_per_game;
        std::string shown_at_start;
        std::string shown_at_end; // while "SORRY! YOU ARE OUT OF TURNS!" waits, for those that end
        bool ends_after_one_play;
    };
    // The text becomes a 16-bit number: words give 0, halves go to the even neighbour (2.5 to 2,
    // 3.5 to 4) and values out of range stop at its ends. A start of 0 or less still allows one
    // play, since the test comes after the subtraction. At -32768 the subtraction has no room and
    // the number stays.
    const Case cases[] = {
        {"1", "1", "0", true},
        {"0", "0", "-1", true},
        {"PLENTY", "0", "-1", true},
        {"-7", "-7", "-8", true},
        {"-40000", "-32768", "-32768", true},
        {"  2.5", "2", "1", false},
        {"3.5", "4", "3", false},
        {"999", "999", "998", false},
        {"99999", "32767", "32766", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plays_per_game);
        ScriptedGame game(c.plays_per_game);
        game.score();
        // D and K have scored the play, so this third key either answers the out-of-turns message
        // or quits the play that follows.
        game.type(c.ends_after_one_play ? "K" : "Q");
        game.play();
        // One blank past the number is compared as well, so that "1" cannot match the start of
        // "10".
        EXPECT_EQ(plays_field(game.seen_before_key(0)).substr(0, c.shown_at_start.size() + 1), c.shown_at_start + " ");
        CallerScreen last = game.seen_before_key(2);
        EXPECT_EQ(plays_field(last).substr(0, c.shown_at_end.size() + 1), c.shown_at_end + " ");
        if (c.ends_after_one_play) {
            EXPECT_EQ(last.text(19, 37, 28), "SORRY! YOU ARE OUT OF TURNS!");
            EXPECT_EQ(last.colour(19, 37), yellow);
            EXPECT_EQ(last.text(20, 37, 26), "<PRESS A KEY TO EXIT GAME>");
            EXPECT_EQ(last.colour(20, 37), white);
        } else {
            EXPECT_EQ(last.text(19, 37, 28), std::string(28, ' '));
        }
    }
}

TEST(Scoring, BonusPlaysStopAtTheTopOfTheRange)
{
    ScriptedGame game("32766");
    game.jumps(testing::solution_from_hole_one);
    game.score();
    game.type("Q");
    game.play();
    // The bonus is added and held at the top before the play is taken off: 32766 + 5 stops at
    // 32767, and one less is 32766. Subtracting first would end at 32767.
    EXPECT_EQ(game.host.door.state.plays_left, 32766);
    EXPECT_EQ(plays_field(game.seen_before_last_key()), "32766   ");
    EXPECT_EQ(game.host.door.state.current.account, 1000);
}

TEST(Keys, AVisitEndedWhileAKeyIsAwaitedLeavesEchoOnForWhatFollows)
{
    for (const bool in_message : {false, true}) {
        SCOPED_TRACE(in_message ? "waiting after a message" : "waiting for a game key");
        ScriptedGame game;
        // D leaves the result message waiting for a key that never comes, so the hang-up strikes
        // there instead of at the game's own key wait.
        if (in_message) game.type("D");
        game.host.caller_hangs_up();
        // Calls play_game directly because play() insists on a game_over exit, and here the caller
        // is lost.
        EXPECT_THROW(play_game(game.host.door), VisitEnded);
        EXPECT_EQ(game.host.door.state.exit_reason, ExitReason::carrier_lost);
        // The exception must not carry the key wait's echo_off setting out with it.
        EXPECT_FALSE(game.host.door.state.echo_off);
    }
}

TEST(Keys, LowerCaseLettersActLikeUpperCase)
{
    ScriptedGame game;
    game.type({"d", "k", "q"});
    game.play();
    EXPECT_EQ(game.host.door.state.plays_left, 2);
    EXPECT_EQ(game.seen_before_key(1).text(18, 37, 24), "     YOU LEFT 14 PEG(S)!");
}

TEST(Keys, KeysWithoutAMeaningChangeNothing)
{
    ScriptedGame game;
    game.type({"8", "X", "66", "5", "\r", "  ", "Q"});
    game.play();
    // The 8 takes the arrow from hole 1 to hole 11, so the screen after it, before key 1, is what
    // the later ones are compared with. The loop starts at 2, the first screen drawn after a key
    // without a meaning.
    CallerScreen before = game.seen_before_key(1);
    for (std::size_t key = 2; key < game.keys(); ++key) {
        CallerScreen now = game.seen_before_key(key);
        for (int row = 1; row <= 21; ++row)
            EXPECT_EQ(now.row(row), before.row(row)) << "key " << key << ", row " << row;
        EXPECT_EQ(now.colour(15, 34), red_on_blue);
    }
    EXPECT_EQ(before.text(15, 34, 1), ">");
    EXPECT_EQ(game.host.door.state.board.cursor, 11);
    EXPECT_FALSE(game.host.door.state.board.selection_pending);
}

TEST(Keys, QuitInTheMiddleOfAPlayKeepsOnlyScoredPlays)
{
    ScriptedGame game;
    game.jumps(std::span(testing::solution_from_hole_one).first(11));
    game.score();
    // The second play starts with hole 1 empty too, so the same opening jumps are legal again. The
    // first play left 14 - 11 = 3 pegs for $300; these two jumps leave 12 pegs and pay nothing, as
    // no D follows.
    game.jumps(std::span(testing::solution_from_hole_one).first(2));
    game.type("Q");
    game.play();
    EXPECT_EQ(game.host.door.state.current.account, 300);
    EXPECT_EQ(game.host.door.state.plays_left, 2);
    EXPECT_EQ(game.host.door.state.board.count_pegs(), 12);
}

TEST(Selection, SelectedPegShowsRedWithThePromptAndAJumpRedrawsThreeHoles)
{
    ScriptedGame game;
    game.space_at(4);
    // Three moves and a SPACE have been typed, so this is 4, and the screen before key 4 shows the
    // peg just selected.
    const std::size_t selected_at = game.keys();
    game.space_at(1);
    game.type("Q");
    game.play();

    CallerScreen selected = game.seen_before_key(selected_at);
    EXPECT_EQ(selected.colour(11, 43), red_on_blue);
    EXPECT_EQ(selected.text(19, 37, 30), "JUMP THE PEG TO WHAT POSITION?");
    EXPECT_EQ(selected.colour(19, 37), yellow);

    CallerScreen jumped = game.seen_before_last_key();
    // The jump goes from hole 4 over hole 2 into hole 1: the first two must now look empty and the
    // last must hold a peg.
    EXPECT_EQ(jumped.colour(11, 43), black_on_blue);
    EXPECT_EQ(jumped.colour(9, 47), black_on_blue);
    EXPECT_EQ(jumped.colour(7, 51), white_on_blue);
    EXPECT_EQ(jumped.text(7, 50, 1), ">");
    EXPECT_EQ(jumped.text(19, 37, 30), std::string(30, ' '));
}

TEST(Selection, AnEmptyHoleIsRefusedUntilAKeyAndThenStaysUnselected)
{
    ScriptedGame game;
    // The arrow starts on hole 1, the empty one, so SPACE needs no move before it.
    game.type({" ", "K", " ", "K", "Q"});
    game.play();

    CallerScreen refused = game.seen_before_key(1);
    EXPECT_EQ(refused.text(19, 37, 29), "YOU CAN'T MOVE AN EMPTY HOLE!");
    EXPECT_EQ(refused.colour(19, 37), yellow);
    EXPECT_EQ(refused.text(20, 37, 28), "<PRESS ANY KEY TO TRY AGAIN>");
    EXPECT_EQ(refused.colour(20, 37), white);
    // The second SPACE is refused the same way: the first one set no selection.
    EXPECT_EQ(game.seen_before_key(3).text(19, 37, 29), "YOU CAN'T MOVE AN EMPTY HOLE!");

    CallerScreen after = game.seen_before_key(4);
    EXPECT_EQ(after.text(19, 37, 29), std::string(29, ' '));
    EXPECT_EQ(after.text(20, 37, 29), std::string(29, ' '));
    EXPECT_EQ(after.colour(7, 51), black_on_blue);
}

TEST(Selection, AnIllegalJumpPutsTheCursorBackOnTheSelectedPeg)
{
    ScriptedGame game;
    game.space_at(5);
    // These keys bypass space_at, so cursor still says 5. That is right again once the refusal has
    // put the arrow back.
    game.type({"4", " "}); // hole 4: hole 5 has no sideways jump
    const std::size_t refused_at = game.keys();
    game.type("K");
    game.type(" "); // selects hole 5 again, since the refusal ended the selection
    game.type("Q");
    game.play();

    CallerScreen refused = game.seen_before_key(refused_at);
    EXPECT_EQ(refused.text(19, 37, 22), "     NOT A VALID MOVE!");
    EXPECT_EQ(refused.colour(19, 42), yellow);
    EXPECT_EQ(refused.text(20, 37, 28), "<PRESS ANY KEY TO TRY AGAIN>");
    EXPECT_EQ(refused.text(11, 42, 1), ">");

    CallerScreen back = game.seen_before_key(refused_at + 1);
    // The arrow has to be wiped beside hole 4 as well as drawn beside hole 5, or two would show.
    EXPECT_EQ(back.text(11, 42, 1), " ");
    EXPECT_EQ(back.colour(11, 42), white_on_blue);
    EXPECT_EQ(back.text(11, 50, 1), ">");
    EXPECT_EQ(back.colour(11, 51), white_on_blue);
    EXPECT_EQ(back.text(19, 37, 30), std::string(30, ' '));
    EXPECT_EQ(back.text(20, 37, 29), std::string(29, ' '));

    CallerScreen reselected = game.seen_before_last_key();
    EXPECT_EQ(reselected.colour(11, 51), red_on_blue);
    EXPECT_EQ(reselected.text(19, 37, 30), "JUMP THE PEG TO WHAT POSITION?");
    EXPECT_EQ(game.host.door.state.board.count_pegs(), 14);
}

TEST(Selection, RedrawKeepsTheSelectionPendingButShowsAnOrdinaryPeg)
{
    ScriptedGame game;
    game.space_at(4);
    game.type("R");
    const std::size_t redrawn_at = game.keys();
    game.space_at(1); // completes the jump 4 -> 1
    game.type("Q");
    game.play();

    CallerScreen redrawn = game.seen_before_key(redrawn_at);
    // One clear is from the game's first drawing and one from R.
    EXPECT_EQ(redrawn.clears(), 2);
    // The red is gone although the selection is still held; the jump completed by the next SPACE
    // is what proves it.
    EXPECT_EQ(redrawn.colour(11, 43), white_on_blue);
    EXPECT_EQ(redrawn.colour(7, 51), black_on_blue);
    EXPECT_EQ(redrawn.text(11, 42, 1), ">");
    EXPECT_EQ(redrawn.text(19, 37, 30), std::string(30, ' '));
    EXPECT_EQ(redrawn.text(4, 14, 2), "$0");
    EXPECT_EQ(plays_field(redrawn), "3       ");

    CallerScreen jumped = game.seen_before_last_key();
    EXPECT_EQ(jumped.colour(11, 43), black_on_blue);
    EXPECT_EQ(jumped.colour(9, 47), black_on_blue);
    EXPECT_EQ(jumped.colour(7, 51), white_on_blue);
    EXPECT_EQ(game.host.door.state.board.count_pegs(), 13);
}

TEST(Selection, ScoringDropsASelectedPeg)
{
    ScriptedGame game;
    game.space_at(4);
    game.score();
    // Had the selection outlived the scoring, this SPACE would be taken as the target of a jump
    // from hole 4 to itself, not as a new selection, and the red peg and prompt would be missing.
    game.space_at(4);
    game.type("Q");
    game.play();

    CallerScreen next_play = game.seen_before_last_key();
    EXPECT_EQ(next_play.colour(11, 43), red_on_blue);
    EXPECT_EQ(next_play.text(19, 37, 30), "JUMP THE PEG TO WHAT POSITION?");
    EXPECT_EQ(game.host.door.state.plays_left, 2);
    EXPECT_EQ(game.host.door.state.current.account, 0);
}

TEST(Instructions, AreShownAndTheGameScreenComesBackWithTheBoardAsItWas)
{
    ScriptedGame game;
    // The instructions come from this file in the door's folder, so it must exist before play
    // begins.
    testing::write_file(game.host.folder / "PEGOLA.HLP", "HOW TO PLAY\r\n");
    game.jump(testing::solution_from_hole_one[0]);
    game.space_at(9);
    // Key help is the I, help + 1 the key that leaves the instructions, and help + 2 the first key
    // taken on the redrawn game screen.
    const std::size_t help = game.keys();
    game.type({"I", "K"});
    game.space_at(2); // completes the jump 9 -> 2 selected before the instructions
    game.type("Q");
    game.play();

    auto shows_help = [](const CallerScreen& screen) {
        // Looks in all the rows, so the test does not depend on where the help text is placed.
        for (int row = 1; row <= 23; ++row)
            if (screen.row(row).find("HOW TO PLAY") != std::string::npos) return true;
        return false;
    };
    CallerScreen instructions = game.seen_before_key(help + 1);
    EXPECT_TRUE(shows_help(instructions));
    EXPECT_EQ(instructions.text(23, 25, 27), "<PRESS ANY KEY TO CONTINUE>");

    CallerScreen redrawn = game.seen_before_key(help + 2);
    EXPECT_FALSE(shows_help(redrawn));
    EXPECT_EQ(redrawn.clears(), instructions.clears() + 1);
    EXPECT_EQ(redrawn.text(3, 47, 6), "PEGOLA");
    EXPECT_EQ(redrawn.colour(13, 55), white_on_blue) << "the selected peg, drawn as an ordinary one";
    EXPECT_EQ(redrawn.text(13, 54, 1), ">");
    EXPECT_EQ(redrawn.colour(11, 43), black_on_blue) << "hole 4, emptied by the first jump";
    EXPECT_EQ(redrawn.colour(9, 47), black_on_blue) << "hole 2, emptied by the first jump";
    EXPECT_EQ(redrawn.colour(7, 51), white_on_blue) << "hole 1, filled by the first jump";

    CallerScreen jumped = game.seen_before_last_key();
    // Jumping from 9 over 5 into 2 refills the hole the first jump emptied. Two jumps from 14 pegs
    // leave 12.
    EXPECT_EQ(jumped.colour(9, 47), white_on_blue);
    EXPECT_EQ(jumped.colour(11, 51), black_on_blue);
    EXPECT_EQ(jumped.colour(13, 55), black_on_blue);
    EXPECT_EQ(game.host.door.state.board.count_pegs(), 12);
}

} // namespace
} // namespace pegola::game
