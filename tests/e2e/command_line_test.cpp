// The three built programs' command lines: what each takes, what it refuses and how, and its help and version,
// as a sysop typing them sees them: the status, both outputs, and the folder left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/core/scratch_folder.h"

namespace pegola::e2e {
namespace {

using pegola::testing::ScratchFolder;
using Words = std::vector<std::string>;

struct Ran {
    // It stays -1 when the pipes could not be made and no program was started, a number that no
    // finished run gives.
    int status = -1; // 128 + the signal when killed
    std::string out;
    std::string err;
};

// The built program with these words in the folder, the input on its standard input (then its end). It is killed
// after 20 seconds: a program that asks for more than its input holds ends at the input's end.
Ran run(const std::string& program, const Words& words, const std::filesystem::path& folder,
        std::string_view input = {})
{
    // In each pair, end 0 is for reading and end 1 for writing. The program reads from in and
    // writes to out and err; the test holds the opposite ends.
    int in[2], out[2], err[2];
    // The dup2 copies in the child do not carry O_CLOEXEC, so the program keeps just its three
    // standard descriptors. If it inherited in[1] as well, its own standard input would never come
    // to an end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    // The argv pointers lead into these strings, so the vector must be complete before they are
    // taken and must not change until the exec.
    std::vector<std::string> all{std::string(PEGOLA_BINARY_DIR "/") + program};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : all) argv.push_back(word.data());
    // execv finds the end of the words by this null pointer.
    argv.push_back(nullptr);
    // The folder's text is made before the fork, so the child only has to pass a pointer to chdir.
    const std::string where = folder.string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // 126 tells a folder that could not be entered from 127, a program that could not be
        // started. _exit leaves without running the test program's own exit handlers in the child.
        if (::chdir(where.c_str()) != 0) ::_exit(126);
        ::unsetenv("PEGOLA_CHARSET");
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    Ran ran;
    // A program that stops reading early must not stop the test.
    struct sigaction ignore {
    }, saved{};
    // This comes after the fork, so it changes the test process alone. A write to a program that
    // has ended then fails with EPIPE, which the loop below handles, instead of killing the tests.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &saved);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    // A view into the caller's text: what has been written is cut from its front, and the rest
    // waits for the next round.
    std::string_view unsent = input;
    int to_program = in[1];
    // With no input the pipe is closed at once, so a program that reads meets the end instead of
    // waiting.
    if (unsent.empty()) {
        ::close(to_program);
        to_program = -1;
    }
    // An entry becomes -1 once its pipe has ended. The loop runs until both have, so the output is
    // complete even if the program ends between two reads.
    std::array<int, 2> from{out[0], err[0]};
    // The steady clock does not jump when the system's time is set, so the limit stays 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((from[0] >= 0 || from[1] >= 0) && std::chrono::steady_clock::now() < deadline) {
        // poll passes over negative descriptors and gives them no events, so finished pipes can
        // keep their places in the array.
        std::array<pollfd, 3> ends{{{from[0], POLLIN, 0}, {from[1], POLLIN, 0}, {to_program, POLLOUT, 0}}};
        // After 100 ms without news, or an interrupted call, the loop goes round to look at the
        // deadline again.
        if (::poll(ends.data(), ends.size(), 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report POLLHUP alone,
            // and it is the read returning 0 that ends it.
            if (from[i] < 0 || ends[i].revents == 0) continue;
            char bytes[4096];
            const ssize_t got = ::read(from[i], bytes, sizeof bytes);
            if (got < 0 && errno == EINTR) continue;
            // 0 is the end of the output; an error is treated as the end too.
            if (got <= 0) {
                ::close(from[i]);
                from[i] = -1;
            } else {
                (i == 0 ? ran.out : ran.err).append(bytes, static_cast<std::size_t>(got));
            }
        }
        // An event here can also be an error because the program closed its input. The write then
        // fails and the pipe is given up.
        if (to_program >= 0 && ends[2].revents) {
            const ssize_t sent = ::write(to_program, unsent.data(), unsent.size());
            if (sent > 0) unsent.remove_prefix(static_cast<std::size_t>(sent));
            // The pipe is closed when all is sent, which gives the program its end of input, or
            // when it can take no more. EAGAIN means just that it is full now, so the rest stays
            // for a later round.
            if (unsent.empty() || (sent < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(to_program);
                to_program = -1;
            }
        }
    }
    // A pipe still open here means that the deadline passed. The program is killed before the
    // waitpid below, which would otherwise wait for it without limit.
    if (from[0] >= 0 || from[1] >= 0) {
        ADD_FAILURE() << program << " did not end within 20 seconds";
        ::kill(pid, SIGKILL);
    }
    for (int fd : {from[0], from[1], to_program})
        if (fd >= 0) ::close(fd);
    ::sigaction(SIGPIPE, &saved, nullptr);
    int status = 0;
    // A signal may interrupt the wait; without another try the child would stay unreaped and
    // status would keep its 0, which reads as success.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A program killed by SIGKILL, signal 9, gives 137, as a shell would report it.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// Every answer setup asks for: choice 3, then the eight questions. A command line that setup gets wrong shows in
// the files these answers would write.
constexpr std::string_view setup_answers = "3\nNight Owl BBS\nAnn\nLee\n/bbs/node1/door32.sys\nNONE\nNONE\n30\nU\n";
constexpr std::string_view league_answers = "Peg League\n1:1/2\nNorth Board\nM\n1:1/1\nftn/outbound\nftn/inbound\n"
                                            "NONE\nNONE\n";

// The usage texts begin with "; " and end in a newline because they are joined directly to the
// problem, so that both together make one line.
const std::string door_usage = "; usage: pegola [OPTION]... CONFIG-FILE | LOCAL (pegola --help lists the options)\n";
const std::string sysop_usage =
    "; usage: pegola-sysop [--folder DIR] SUBCOMMAND [WORD]... (pegola-sysop --help lists them)\n";
const std::string setup_usage = "; usage: pegola-setup [OPTION]... [league] (pegola-setup --help lists the options)\n";

// What a run prints on standard output: nothing, its --help text, or these bytes.
struct Printed {
    // For help the text stays empty: what is expected is taken from a run with --help, not written
    // out in the table.
    enum { nothing, help, bytes } kind;
    std::string text = {};
};
const Printed nothing{Printed::nothing};
const Printed the_help{Printed::help};
Printed exactly(std::string text) { return {Printed::bytes, std::move(text)}; }

TEST(CommandLine, EachProgramTakesItsTableAndRefusesTheRestWithStatus64AndOneLine)
{
    // This folder exists only to hold a path that does not: "gone" is never created, so entering
    // it must fail with the system's own message.
    ScratchFolder here;
    const std::string gone = (here / "gone").string();
    // A row gives the words, the exit status and both outputs. Errors are compared whole, so a
    // second line or a changed usage text would fail.
    const struct {
        const char* program;
        Words words;
        int status;
        Printed out;
        std::string err;
    } cases[] = {
        {"pegola", {"--help"}, 0, the_help, ""},
        {"pegola", {"-h"}, 0, the_help, ""},
        {"pegola", {"--stdio", "-h", "cfg"}, 0, the_help, ""},
        {"pegola", {"--version"}, 0, exactly("PEGOLA Version # 1.2\n"), ""},
        {"pegola", {"--bogus", "cfg"}, 64, nothing, "pegola: unknown option '--bogus'" + door_usage},
        {"pegola", {"-hx"}, 64, nothing, "pegola: unknown option '-hx'" + door_usage},
        {"pegola", {"--help=x"}, 64, nothing, "pegola: unknown option '--help=x'" + door_usage},
        {"pegola", {"-d"}, 64, nothing, "pegola: option -d needs the drop file's path" + door_usage},
        {"pegola",
         {"--drop-file=", "cfg"},
         64,
         nothing,
         "pegola: option --drop-file needs the drop file's path" + door_usage},
        {"pegola",
         {"--charset", "latin1", "--bogus"},
         64,
         nothing,
         "pegola: option --charset: 'latin1' is not cp437, utf-8 or auto" + door_usage},
        {"pegola",
         {"--stdio", "--connect", "127.0.0.1:1", "cfg"},
         64,
         nothing,
         "pegola: options --stdio and --connect name two different lines" + door_usage},
        {"pegola",
         {"-C", gone, "cfg"},
         64,
         nothing,
         "pegola: cannot enter the door's folder " + gone + ": No such file or directory\n"},

        {"pegola-sysop", {"--help"}, 0, the_help, ""},
        {"pegola-sysop", {"-h"}, 0, the_help, ""},
        {"pegola-sysop", {"--version"}, 0, exactly("pegola-sysop (PEGOLA Version # 1.2)\n"), ""},
        {"pegola-sysop", {}, 64, nothing, "pegola-sysop: a subcommand is needed" + sysop_usage},
        {"pegola-sysop", {"--bogus", "who"}, 64, nothing, "pegola-sysop: unknown option '--bogus'" + sysop_usage},
        {"pegola-sysop", {"spy", "--folder"}, 64, nothing, "pegola-sysop: no subcommand 'spy'" + sysop_usage},
        {"pegola-sysop",
         {"who", "--folder"},
         64,
         nothing,
         "pegola-sysop: option --folder needs the door's folder" + sysop_usage},

        {"pegola-setup", {"--help"}, 0, the_help, ""},
        {"pegola-setup", {"-h"}, 0, the_help, ""},
        {"pegola-setup", {"-C", gone, "--help"}, 0, the_help, ""},
        {"pegola-setup", {"--version"}, 0, exactly("pegola-setup (PEGOLA Version # 1.2)\n"), ""},
        {"pegola-setup", {"--bogus"}, 64, nothing, "pegola-setup: unknown option '--bogus'" + setup_usage},
        {"pegola-setup", {"--help", "--bogus"}, 64, nothing, "pegola-setup: unknown option '--bogus'" + setup_usage},
        {"pegola-setup", {"-x\x1b[2J"}, 64, nothing, "pegola-setup: unknown option '-x?[2J'" + setup_usage},
        {"pegola-setup",
         {"leage"},
         64,
         nothing,
         "pegola-setup: unknown word 'leage': the one word setup takes is league" + setup_usage},
        {"pegola-setup",
         {"LEAGUE"},
         64,
         nothing,
         "pegola-setup: unknown word 'LEAGUE': the one word setup takes is league" + setup_usage},
        {"pegola-setup",
         {"league", "now"},
         64,
         nothing,
         "pegola-setup: unknown word 'now' after league (options come before it)" + setup_usage},
        {"pegola-setup",
         {"league", "-C", "."},
         64,
         nothing,
         "pegola-setup: unknown word '-C' after league (options come before it)" + setup_usage},
        {"pegola-setup", {"-C"}, 64, nothing, "pegola-setup: option -C needs the door's folder" + setup_usage},
        {"pegola-setup",
         {"--folder="},
         64,
         nothing,
         "pegola-setup: option --folder needs the door's folder" + setup_usage},
        {"pegola-setup",
         {"-C", gone},
         64,
         nothing,
         "pegola-setup: cannot enter the door's folder " + gone + ": No such file or directory\n"},
        {"pegola-setup",
         {"-C", gone, "league"},
         64,
         nothing,
         "pegola-setup: cannot enter the door's folder " + gone + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::string shown = c.program;
        for (const std::string& word : c.words) shown += " " + word;
        SCOPED_TRACE(shown);
        // Each row gets a new folder, so the check for written files at the end of the loop
        // concerns this run alone.
        ScratchFolder folder;
        // The answers are given to all the programs. If setup wrongly began its questions, it
        // would have the input to finish and write its files, and the folder would no longer be
        // empty.
        const Ran ran = run(c.program, c.words, folder.path, setup_answers);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.err, c.err);
        switch (c.out.kind) {
        case Printed::nothing: EXPECT_EQ(ran.out, ""); break;
        case Printed::bytes: EXPECT_EQ(ran.out, c.out.text); break;
        case Printed::help: {
            // rfind with position 0 can match only at the very start, so 0 means that the text
            // begins with "Usage: " and the program's name.
            EXPECT_EQ(ran.out.rfind(std::string("Usage: ") + c.program + " ", 0), 0u) << ran.out;
            // Runs the program again with --help alone, so that -h, or help asked for beside other
            // words, must give exactly the same text.
            EXPECT_EQ(ran.out, run(c.program, {"--help"}, folder.path).out) << "the same text as --help";
            break;
        }
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{}) << "nothing asked, nothing written";
    }
}

TEST(CommandLine, EachHelpListsItsOptionsWithHelpAsDashHAndItsExitStatuses)
{
    ScratchFolder folder;
    const struct {
        const char* program;
        std::vector<const char*> lines; // each at the start of a line of --help
    } cases[] = {
        {"pegola",
         {"  -C, --folder DIR  ", "  -d, --drop-file PATH  ", "      --stdio  ", "      --connect HOST:PORT  ",
          "      --telnet  ", "      --no-telnet  ", "      --charset SET  ", "      --log FILE  ", "      --check  ",
          "  -h, --help  ", "      --version  ", "      --  ", "Exit status: 0 "}},
        {"pegola-sysop", {"      --folder DIR  ", "  -h, --help  ", "      --version  ", "Exit status: 0 "}},
        {"pegola-setup",
         {"  -C, --folder DIR  ", "  -h, --help  ", "      --version  ", "      --  ", "Exit status: 0 ", "1 the input",
          "64 the command line"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const Ran ran = run(c.program, {"--help"}, folder.path);
        ASSERT_EQ(ran.status, 0);
        // A newline is put before the output and before the wanted text, so a match must stand at
        // the start of a line, the first line included.
        for (const char* line : c.lines)
            EXPECT_NE(("\n" + ran.out).find(std::string("\n") + line), std::string::npos) << line;
        EXPECT_EQ(ran.out.back(), '\n');
    }
}

// -C is entered before anything else, as the door enters it: every file setup writes is there, none where it was
// started, whether DIR is relative to that folder or absolute, for the questions and the league step alike.
TEST(CommandLine, SetupWritesIntoTheFolderDashCNamesAndNothingWhereItWasStarted)
{
    // The programs start in one folder and write to another: door is given by its absolute path,
    // doors by a path relative to started_in.
    ScratchFolder started_in;
    ScratchFolder door;
    std::filesystem::create_directory(started_in / "doors");
    const struct {
        Words words;
        std::string_view answers;
        std::filesystem::path written_in;
        std::vector<std::string> names;
    } cases[] = {
        {{"-C", door.path.string()},
         setup_answers,
         door.path,
         {"PEGOLA.HLP", "PEGOLA.dat", "Pegola.cfg", "board.txt", "champion.txt"}},
        {{"--folder=doors", "league"}, league_answers, started_in / "doors", {"league.cfg"}},
        {{"-C", "doors", "--", "league"}, league_answers, started_in / "doors", {"league.cfg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front() + " " + c.words.back());
        // The last two rows write into the same folder. Without emptying it, the league.cfg of the
        // earlier row would pass for that of the later one.
        std::filesystem::remove_all(c.written_in);
        std::filesystem::create_directory(c.written_in);
        const Ran ran = run("pegola-setup", c.words, started_in.path, c.answers);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.err, "");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(c.written_in))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted. Capitals come before
        // small letters, which puts PEGOLA.HLP before PEGOLA.dat and both before Pegola.cfg.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(started_in.path))
            left.push_back(entry.path().filename().string());
        // The doors folder was made by the test; any other name here was written where setup was
        // started.
        EXPECT_EQ(left, std::vector<std::string>{"doors"}) << "nothing where setup was started";
    }
    // The first row's files are still in door, since the league rows empty only their own folder.
    // The board's name shows that the answers went into the file.
    EXPECT_NE(ScratchFolder::read(door / "Pegola.cfg").find("Night Owl BBS"), std::string::npos);
}

} // namespace
} // namespace pegola::e2e
