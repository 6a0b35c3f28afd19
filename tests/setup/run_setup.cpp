/*
 * Runs the setup program in a child process and collects what it prints and how it ends, either
 * over three pipes or on a pseudo-terminal. Both runners fork, let the child enter the given
 * folder and become the program, feed it the input, read its output and then collect the exit
 * status. A run that cannot be started adds a test failure and yields status -1 with empty output.
 * The remaining helpers make a temporary folder that lasts as long as its object, and write, read
 * and list files around such a run.
 */
#include "run_setup.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace pegola::setup::test {

namespace {

int exit_status_of(pid_t pid)
{
    int status = 0;
    // A signal can interrupt the wait, so it is repeated. Any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal is told as shells do it: signal 9 becomes 137.
    return 128 + WTERMSIG(status);
}

// Appends what the descriptor holds; false at its end.
bool drain(int fd, std::string& into)
{
    char chunk[4096];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    // Nothing was read, but the stream is still open, so the caller should come back.
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// Keeps the test alive when the program stops reading its input early.
class PipeSignalIgnored {
public:
    // The setting holds for the whole process, so the earlier one is saved here and put back by
    // the destructor.
    PipeSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &saved_);
    }
    ~PipeSignalIgnored() { ::sigaction(SIGPIPE, &saved_, nullptr); }
    PipeSignalIgnored(const PipeSignalIgnored&) = delete;
    PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

private:
    struct sigaction saved_ {};
};

} // namespace

Outcome run_setup(const std::filesystem::path& folder, std::string_view input, const RunOptions& options)
{
    // Close-on-exec leaves the program only the three copies dup2 makes. If it also held the write
    // end of its own input, it would never see that input end.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {-1, {}, {}};
    }
    // Both strings are built before the fork because allocating memory is not async-signal-safe.
    const std::string where = folder.string();
    const std::string program = options.program.string();
    // An ignored signal stays ignored across fork and exec, which is why the child sets SIGPIPE
    // back to its default.
    PipeSignalIgnored keep_alive;

    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // 126 marks a folder that could not be prepared, 127 a program that could not be started.
        if (::chdir(where.c_str()) != 0) ::_exit(126);
        // The child keeps a working folder that no longer has a name. rmdir needs it to be empty.
        if (options.working_folder == WorkingFolder::RemovedAfterEntering && ::rmdir(where.c_str()) != 0) ::_exit(126);
        ::umask(options.umask);
        if (options.file_size_limit != RLIM_INFINITY) {
            struct rlimit limit {
                options.file_size_limit, options.file_size_limit
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Ignored, the limit shows as a write failing with EFBIG instead of killing the program.
            ::signal(SIGXFSZ, SIG_IGN);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::execl(program.c_str(), program.c_str(), options.argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return {-1, {}, {}};
    }

    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    Outcome run{-1, {}, {}};
    std::string_view unsent = input;
    int to_program = in[1];
    // With no input, closing at once lets the program see the end of its input straight away.
    if (unsent.empty()) {
        ::close(to_program);
        to_program = -1;
    }
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll skips negative descriptors and reports no events for them, so finished streams keep
        // their slots.
        std::array<pollfd, 3> watched{
            {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}, {to_program, POLLOUT, 0}}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            break;
        }
        // Any event leads to a read, not just POLLIN: a hang-up may come alone, and the read then
        // returns the end that closes this stream.
        if (watched[0].revents) out_open = drain(out[0], run.out);
        if (watched[1].revents) err_open = drain(err[0], run.err);
        if (to_program >= 0 && watched[2].revents) {
            // The descriptor is non-blocking, so a large input goes out in pieces and the loop can
            // empty the program's output in between. A blocking write could leave both sides
            // waiting for each other.
            ssize_t sent = ::write(to_program, unsent.data(), unsent.size());
            if (sent > 0) unsent.remove_prefix(static_cast<std::size_t>(sent));
            // A program that stopped reading (EPIPE) gets no more input.
            if (unsent.empty() || (sent < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(to_program);
                to_program = -1;
            }
        }
    }
    if (to_program >= 0) ::close(to_program);
    ::close(out[0]);
    ::close(err[0]);
    // Waiting comes after the reading, since a program stuck on a full pipe would never exit.
    run.exit_status = exit_status_of(pid);
    return run;
}

// Here the program has a terminal as input, output and error output, so everything it prints
// arrives in out and err stays empty.
Outcome run_setup_on_terminal(const std::filesystem::path& folder, std::string_view input)
{
    const std::string where = folder.string();
    int terminal = -1;
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(where.c_str()) != 0) ::_exit(126);
        struct termios settings {};
        ::tcgetattr(STDIN_FILENO, &settings);
        // With echo on, the typed answers would come back mixed into the program's output.
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
        ::execl(built_setup_program, built_setup_program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return {-1, {}, {}};
    }

    // The answers are typed only once the menu stands, when echo is surely off.
    Outcome run{-1, {}, {}};
    // The whole text is searched each time because the prompt may arrive split over two reads. The
    // loop also stops if the program ends before showing it.
    while (run.out.find("==>") == std::string::npos && drain(terminal, run.out)) {}
    std::string_view unsent = input;
    while (!unsent.empty()) {
        ssize_t sent = ::write(terminal, unsent.data(), unsent.size());
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) break;
        unsent.remove_prefix(static_cast<std::size_t>(sent));
    }
    // Reading ends with EIO once the program has closed its side.
    while (drain(terminal, run.out)) {}
    ::close(terminal);
    run.exit_status = exit_status_of(pid);
    return run;
}

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the six X's in place, so it needs a string it can write to.
    std::string pattern = (std::filesystem::temp_directory_path() / "pegola-setup-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // Taking the error code keeps the destructor from throwing. The folder may already be gone
    // when a run removed it.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> file_bytes(const std::filesystem::path& file)
{
    // No value means there is no such regular file, which tests can tell from an empty one.
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void put_file(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches bytes that failed to reach the
    // file.
    stream.close();
    if (!stream) ADD_FAILURE() << "cannot write the fixture " << file;
}

std::set<std::string> entries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code missing;
    // A folder that cannot be opened gives an empty set instead of an exception. Subfolders are
    // listed by name but not entered.
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        names.insert(entry.path().filename().string());
    return names;
}

std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    // The search resumes behind each match, so matches do not overlap: "aa" occurs twice in
    // "aaaa".
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace pegola::setup::test
