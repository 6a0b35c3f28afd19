// pegola-sysop run for real: watch on a pseudo-terminal of 80x26 (the door's screen and a row for the
// hint), its screen read back from UTF-8 into code page 437 cells; who with its output taken whole.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "tests/support/caller_screen.h"

namespace pegola::e2e {

using namespace std::chrono_literals;

// Who runs the tool: the BBS's user (root, as the tests run), or nobody.
enum class RunAs { sysop, nobody };

class SysopWatcher {
public:
    SysopWatcher(const std::filesystem::path& folder, const std::string& node, RunAs as = RunAs::sysop);
    ~SysopWatcher();
    SysopWatcher(const SysopWatcher&) = delete;
    SysopWatcher& operator=(const SysopWatcher&) = delete;

    // Waits until the screen shows, or has shown since the last call that found it, text in some row.
    bool sees(std::string_view text, std::chrono::milliseconds patience = 20s);
    // Waits until the screen's row holds text at col.
    bool shows_at(int row, int col, std::string_view text, std::chrono::milliseconds patience = 20s);
    void types(std::string_view bytes);
    // The tool stops being run (SIGSTOP), so nothing reads what the door sends it; resume runs it again.
    void stop_reading();
    void resume();
    // Its exit status, or -1 if it did not end in time (it is then killed).
    int wait_for_exit(std::chrono::milliseconds patience = 20s);
    // Takes what the tool wrote for a while.
    void read_for(std::chrono::milliseconds time);

    const testing::CallerScreen& screen() const { return screen_; }
    // Everything the tool wrote on its terminal, its reports on standard error included.
    const std::string& bytes() const { return received_; }
    std::string describe() const;

private:
    void pump(std::chrono::milliseconds wait);

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string received_;
    std::string rows_seen_;
    testing::CallerScreen screen_{
        {.rows = 26, .cols = 80, .encoding = testing::CallerScreen::Encoding::utf8, .clear_homes_cursor = false}};
};

struct ToolOutcome {
    int exit_status = -1;
    std::string out;
    std::string err;
};
// pegola-sysop with these words, standard input /dev/null, output taken whole.
ToolOutcome run_sysop_tool(const std::vector<std::string>& words, RunAs as = RunAs::sysop);

} // namespace pegola::e2e
