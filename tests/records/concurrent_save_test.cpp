#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "door/base/text_file.h"
#include "door/records/bulletins.h"
#include "door/records/data_lock.h"
#include "door/records/player_file.h"
#include "door/records/record_update.h"
#include "tests/records/records_fixture.h"

namespace pegola::testing {
namespace {

// One node's visit, in a process of its own: start-up's reads from the shared folder, a result, and
// (once the gate opens) the exit path for a saving reason.
class Node {
public:
    Node(const std::filesystem::path& folder, const std::string& caller, double account)
    {
        host_.door.work_dir = folder;
        auto& s = host_.door.state;
        s.caller_name = caller;
        s.bbs_name = "BOARD";
        s.color_bulletin_path = "scores.ans";
        s.mono_bulletin_path = "scores.asc";
        s.started_as = StartedAs::local_caller;
        records::read_champion_file(host_.door);
        records::read_player_file(host_.door);
        if (s.current.name.empty()) {
            // What admission does for a newcomer.
            s.current.name = caller;
            s.current.added_this_visit = true;
            s.table.entry(++s.table.record_count) = {caller, today, " 0"};
        }
        s.current.account = account;
    }

    int finish()
    {
        host_.door.state.exit_reason = ExitReason::menu_return;
        return finish_visit(host_.door);
    }

    void save_for_ever()
    {
        for (double account = 0;; ++account) {
            host_.door.state.current.account = account;
            records::save_visit(host_.door);
        }
    }

private:
    FakeHost host_;
};

// Runs body in a child process; the child's exit status is body's result, 3 for an exception.
template <class Body>
pid_t in_child(Body body)
{
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int status = 3;
    try {
        status = body();
    } catch (...) {
    }
    ::_exit(status);
}

class ConcurrentSave : public RecordsTest {
protected:
    ConcurrentSave()
    {
        std::string file = quoted("", "12-01-2026", "");
        for (int i = 1; i <= 3; ++i) file += quoted("OLD" + std::to_string(i), "12-01-2026", " " + std::to_string(i));
        put_players(file);
        put_champion(quoted("KING", "11-11-2026", " 5000"));
    }
};

TEST_F(ConcurrentSave, EveryNodesResultIsInThePlayerFileAfterTheyAllSaveAtOnce)
{
    constexpr int nodes = 8;
    std::map<std::string, int> expected{{"OLD1", 1}, {"OLD2", 2}, {"OLD3", 3}};
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < nodes; ++k) {
        // Two nodes come back as old players, the others are newcomers.
        const std::string caller = k < 2 ? "OLD" + std::to_string(k + 1) : "NEW" + std::to_string(k);
        const int account = 1000 * (k + 1) + 7;
        expected[caller] = account;
        children.push_back(in_child([&] {
            ::close(gate[1]);
            Node node(host.folder, caller, account);
            char ignored;
            // Every node has read the files before any of them saves: each holds a stale copy.
            while (::read(gate[0], &ignored, 1) < 0 && errno == EINTR) {}
            return node.finish();
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    PlayerTable table = records::parse_player_file(players());
    std::map<std::string, int> found;
    for (int n = 2; n <= table.record_count; ++n) {
        found[table.entry(n).name] = static_cast<int>(records::account_value(table.entry(n).account));
        if (n > 2) {
            EXPECT_GE(records::account_value(table.entry(n - 1).account),
                      records::account_value(table.entry(n).account));
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(champion(), quoted(table.entry(2).name, today, " 8007"));
    EXPECT_EQ(contents("scores.asc"), records::mono_bulletin_text(table)) << "the last save's ranking is the final one";
}

TEST_F(ConcurrentSave, AKillAtAnyMomentOfSavingLeavesFilesThatReadBack)
{
    std::string file = quoted("", "12-01-2026", "");
    for (int i = 1; i <= 40; ++i)
        file += quoted("PLAYER NUMBER " + std::to_string(i), "12-01-2026", " " + std::to_string(i * 100));
    put_players(file);
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> moment_us(0, 4000);
    for (int round = 0; round < 25; ++round) {
        // Made before the fork, so that the killed child leaves no folder of its own behind.
        Node node(host.folder, "PLAYER NUMBER 7", 0);
        pid_t child = in_child([&] {
            node.save_for_ever();
            return 0;
        });
        ::usleep(static_cast<useconds_t>(moment_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        SCOPED_TRACE("round " + std::to_string(round));
        PlayerTable table;
        ASSERT_NO_THROW(table = records::parse_player_file(players()));
        EXPECT_EQ(table.record_count, 41);
        ASSERT_NO_THROW(records::parse_champion_file(champion()));
        // The lock died with its holder.
        records::DataLock lock(host.folder);
    }
}

} // namespace
} // namespace pegola::testing
