/*
 * Runs the real pegola-sysop as a child process and lets a test act as the person in front of it.
 * A watcher gets a pty: what the tool writes is read by pump into a screen model and into a
 * running record of rows, and the waiting methods call pump until their text turns up or time runs
 * out. Nothing is read between calls, so a screen is as old as the last wait. The one-shot run
 * uses pipes instead and returns both outputs with the exit status.
 */
#include "tests/e2e/sysop_watcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/door_session.h"
#include "tests/support/unprivileged.h"

namespace pegola::e2e {

namespace {

// A death by signal becomes 128 plus its number, as shells report it: SIGKILL, 9, gives 137.
int exit_status_of(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// In the child, before exec: the user it runs as, and the program with its words.
[[noreturn]] void exec_tool(const std::filesystem::path& program, const std::vector<std::string>& words, RunAs as)
{
    // Groups go first and the user last, as after setuid the process may no longer change the
    // others. If a step fails the child leaves with 126 and the tool never runs with the test's
    // own rights.
    if (as == RunAs::nobody && (::setgroups(0, nullptr) != 0 || ::setgid(testing::unprivileged_group) != 0 ||
                                ::setuid(testing::unprivileged_user) != 0))
        ::_exit(126);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), words.begin(), words.end());
    // execv wants pointers to writable text; they point into all, which must not change from here
    // on.
    std::vector<char*> argv;
    for (auto& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Where the tool is run from: found before the fork, as only the test process may make a copy.
std::filesystem::path tool_for(RunAs as)
{
    return as == RunAs::nobody ? program_for_unprivileged("pegola-sysop") : built_program("pegola-sysop");
}

// A pty may take part of the bytes, so the rest is sent again. Any error but an interruption ends
// it silently, and the test notices by what fails to appear.
void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

SysopWatcher::SysopWatcher(const std::filesystem::path& folder, const std::string& node, RunAs as)
{
    // 26 rows hold the caller's 23, the status bar in 24 and 25, and one more.
    winsize size{26, 80, 0, 0};
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    const std::filesystem::path program = tool_for(as);
    pid_ = ::fork();
    // The child becomes leader of a new session first, as only a leader can take the pty as its
    // controlling terminal.
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        exec_tool(program, {"--folder", folder.string(), "watch", node}, as);
    }
    ::close(slave);
}

SysopWatcher::~SysopWatcher()
{
    // A status already known means the child was reaped, and its number may belong to another
    // process by now.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void SysopWatcher::pump(std::chrono::milliseconds wait)
{
    pollfd output{master_, POLLIN, 0};
    if (::poll(&output, 1, static_cast<int>(wait.count())) <= 0 || !(output.revents & POLLIN)) return;
    char bytes[65536];
    const ssize_t got = ::read(master_, bytes, sizeof bytes);
    if (got <= 0) return;
    received_.append(bytes, static_cast<std::size_t>(got));
    screen_.feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    // The whole screen is added after each read. Text later wiped can still be found, but text
    // drawn and wiped within one read is missed.
    for (int row = 1; row <= screen_.rows(); ++row) rows_seen_ += screen_.row(row) + "\n";
}

bool SysopWatcher::sees(std::string_view text, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (const std::size_t at = rows_seen_.find(text); at != std::string::npos) {
            // Drops the record up to the match, so the next search starts after it. A text still
            // on the screen is recorded again at the next read and can match again.
            rows_seen_.erase(0, at + text.size());
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump(20ms);
    }
}

// Looks at the screen as it stands, not at the record of past rows.
bool SysopWatcher::shows_at(int row, int col, std::string_view text, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (screen_.text(row, col, static_cast<int>(text.size())) == text) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump(20ms);
    }
}

void SysopWatcher::types(std::string_view bytes) { write_all(master_, bytes); }

void SysopWatcher::stop_reading() { ::kill(pid_, SIGSTOP); }

void SysopWatcher::resume() { ::kill(pid_, SIGCONT); }

void SysopWatcher::read_for(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) pump(20ms);
}

int SysopWatcher::wait_for_exit(std::chrono::milliseconds patience)
{
    if (status_ >= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Keeps emptying the pty, or a tool with much to write would block and never exit.
        pump(10ms);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // What it wrote last is still in the pty.
            read_for(100ms);
            status_ = exit_status_of(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // The killed child is marked as reaped for the destructor. This call returns -1, later
            // ones 137.
            status_ = 128 + SIGKILL;
            return -1;
        }
    }
}

std::string SysopWatcher::describe() const
{
    std::string text = "the watcher's screen:\n";
    for (int row = 1; row <= screen_.rows(); ++row) text += "|" + screen_.row(row) + "|\n";
    return text;
}

ToolOutcome run_sysop_tool(const std::vector<std::string>& words, RunAs as)
{
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::filesystem::path program = tool_for(as);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        exec_tool(program, words, as);
    }
    ::close(out[1]);
    ::close(err[1]);
    ToolOutcome outcome;
    // Both pipes are watched together: reading one to its end first could leave the tool stuck on
    // the other, full one.
    pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((ends[0].fd >= 0 || ends[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (::poll(ends, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char bytes[4096];
            const ssize_t got = ::read(ends[i].fd, bytes, sizeof bytes);
            if (got <= 0) {
                ::close(ends[i].fd);
                // poll skips negative descriptors, so the loop goes on with the other pipe.
                ends[i].fd = -1;
                continue;
            }
            (i == 0 ? outcome.out : outcome.err).append(bytes, static_cast<std::size_t>(got));
        }
    }
    // A pipe still open here means the 20 seconds ran out; the kill keeps waitpid from waiting for
    // ever.
    for (auto& end : ends)
        if (end.fd >= 0) {
            ::kill(pid, SIGKILL);
            ::close(end.fd);
        }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.exit_status = exit_status_of(status);
    return outcome;
}

} // namespace pegola::e2e
