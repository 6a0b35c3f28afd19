/*
 * Runs a whole visit on real files in a scratch folder and makes its first random draw throw, once
 * for each kind of exception in a table. The visit must turn the exception into an outcome instead
 * of letting it escape. The test then follows the failure code through the error log and the
 * caller's line, and checks that the closing lines appear, the line is closed once and the player
 * file is unchanged. Configuration, drop file, data files and keys must all be in place before
 * run_visit, or the visit would not get as far as the draw.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "door/base/visit_end.h"
#include "door/control/visit.h"
#include "tests/support/fake_host.h"

namespace pegola::control {
namespace {

using testing::read_file;
using testing::write_file;

// A random source whose first draw (the empty hole of the first play) throws what the case gives, as a
// step deep in the visit would when memory runs out or a library finds something it did not expect.
class ThrowingRandom final : public RandomSource {
public:
    explicit ThrowingRandom(std::function<void()> raise) : raise_(std::move(raise)) {}
    double next_unit() override
    {
        // Each case's function throws, so the return below only satisfies the signature.
        raise_();
        return 0.5;
    }

private:
    std::function<void()> raise_;
};

TEST(UnexpectedExceptions, AreFailuresReportedLoggedAndEndedThroughTheExitPath)
{
    // Three standard exceptions have a code of their own and everything else falls to 51. The
    // thrown int derives from no class, so a handler for std::exception alone would miss it.
    const struct {
        const char* what;
        std::function<void()> raise;
        int code;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, 7},
        {"a string past its greatest size", [] { throw std::length_error("basic_string::_M_create"); }, 14},
        {"an index out of range", [] { throw std::out_of_range("array::at"); }, 9},
        {"any other library exception", [] { throw std::runtime_error("surprise"); }, 51},
        {"something that is no exception class", [] { throw 42; }, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeHost host;
        ThrowingRandom random(c.raise);
        // This door shares the fake host's line, console and clock but not its random source, so
        // the state to look at is door.state, not host.door.state.
        Door door(host.line, host.console, host.clock, random);
        door.work_dir = host.folder;
        const std::string players = "\"\",\"12-01-2026\",\"\"\r\n";
        write_file(host.folder / "PEGOLA.dat", players);
        write_file(host.folder / "champion.txt", "\"\",\"\",\"\"\r\n");
        write_file(host.folder / "Pegola.cfg", "Test BBS\r\nAnn\r\nLee\r\n" + (host.folder / "Door.sys").string() +
                                                   "\r\nNONE\r\nNONE\r\n30\r\nU\r\n");
        std::string door_sys;
        for (int n = 1; n <= 20; ++n)
            door_sys += std::string(n == 1    ? "COM1:"
                                    : n == 10 ? "JANE ROE"
                                    : n == 19 ? "60"
                                    : n == 20 ? "GR"
                                              : "") +
                        "\r\n";
        write_file(host.folder / "Door.sys", door_sys);
        write_file(host.folder / "board.txt", "GAP\r\n");
        host.pause_for(std::chrono::seconds(5)); // the RIP probe's pause passes without a reply
        for (const char* key : {"\r", "\r", "\r", "1"}) host.caller_types(key); // title, new player, statistics, menu

        const VisitOutcome outcome = run_visit(door, (host.folder / "Pegola.cfg").string());

        EXPECT_EQ(outcome.status, exit_status::failure_logged);
        EXPECT_EQ(door.state.exit_reason, ExitReason::failure);
        const std::string code = std::to_string(c.code);
        // rfind with position 0 can match only at the very start, so 0 means that the log begins
        // with this text; the time that follows is not compared.
        EXPECT_EQ(read_file(host.folder / "PEGOLA.Err").rfind("PEGOLA ERROR " + code + " on 12-23-2026 at ", 0), 0u);
        const std::string sent = host.line.sent;
        EXPECT_NE(sent.find("Please notify SYSOP, Program failure in PEGOLA"), std::string::npos);
        EXPECT_NE(sent.find("Error  " + code + "\r\n"), std::string::npos);
        bool closing_shown = false;
        const testing::CallerScreen screen = host.caller_screen();
        // The closing text may stand in any of the 25 rows, so one hit is enough.
        for (int row = 1; row <= 25; ++row)
            closing_shown |= screen.row(row).find("Closing the Door and Returning to Test BBS") != std::string::npos;
        EXPECT_TRUE(closing_shown) << "the exit path's closing lines";
        EXPECT_EQ(host.line.closes, 1);
        EXPECT_EQ(read_file(host.folder / "PEGOLA.dat"), players) << "a failure saves nothing";
    }
}

} // namespace
} // namespace pegola::control
