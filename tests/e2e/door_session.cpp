/*
 * Runs the built door as a child process and plays everyone around it: the host that writes the
 * drop file, the caller on the line and the sysop at the terminal. A DoorFolder holds the door's
 * files; the constructor of DoorSession makes the line that the chosen link needs, then start_door
 * forks and arranges the child's descriptors. All output comes in through pump, which passes it
 * through telnet and cursor query handling to two emulated screens. The waiting methods call pump
 * until a condition holds, so nothing is read between calls. Typing first marks what was seen, and
 * later checks look from there.
 */
#include "tests/e2e/door_session.h"
#include "tests/support/unprivileged.h"

#include "door/line/code_page_437.h"

#include <gtest/gtest.h>

#include <ctime>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace pegola::e2e {

namespace {

// Builds a drop file of exactly last lines, each ended by CR LF. Numbers missing from the map give
// empty lines, so every given line stands at its own number; entries above last are left out.
std::string numbered(const std::map<int, std::string>& lines, int last)
{
    std::string bytes;
    for (int n = 1; n <= last; ++n) {
        auto it = lines.find(n);
        bytes += (it == lines.end() ? std::string() : it->second) + "\r\n";
    }
    return bytes;
}

// Goes on after a short or interrupted write until all bytes are out. Any other failure ends it
// silently, because the other side may have closed the line, which the tests then see by what is
// missing.
void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

namespace {

// The folder of the copies another user runs, open to all, removed when the test program ends. Only the
// test process makes it: a child that is to run a copy was given its path before the fork.
class ProgramsForOthers {
public:
    ProgramsForOthers() = default;
    // The destructor deletes the folder, so a copy of the object would delete it while the other
    // still uses it.
    ProgramsForOthers(const ProgramsForOthers&) = delete;
    ProgramsForOthers& operator=(const ProgramsForOthers&) = delete;
    ~ProgramsForOthers()
    {
        // With an error_code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path copy_of(const std::string& name)
    {
        if (folder_.empty()) {
            // mkdtemp replaces the six X's in the string itself, so the string must be writable,
            // and it holds the real name afterwards.
            std::string pattern = (std::filesystem::temp_directory_path() / "pegola-programs-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + pattern);
            folder_ = pattern;
            // mkdtemp gives the folder to its owner alone; with 0755 other users may enter it and
            // run what is inside.
            std::filesystem::permissions(folder_, std::filesystem::perms(0755));
        }
        const std::filesystem::path copy = folder_ / name;
        // A program is copied at its first request, and later requests get the same copy.
        if (!std::filesystem::exists(copy)) {
            std::filesystem::copy_file(built_program(name), copy);
            std::filesystem::permissions(copy, std::filesystem::perms(0755));
        }
        return copy;
    }

private:
    // Empty until the first copy is asked for, which also tells the destructor that there is
    // nothing to remove.
    std::filesystem::path folder_;
};

} // namespace

std::filesystem::path built_program(const std::string& name) { return std::filesystem::path(PEGOLA_BINARY_DIR) / name; }

std::filesystem::path program_for_unprivileged(const std::string& name)
{
    // Without root no change of user takes place, so the built program is used where it stands.
    if (::geteuid() != 0) return built_program(name);
    // Being static, the folder lasts until the test process exits. The door's child leaves by exec
    // or _exit, which do not run this destructor, so it cannot remove the folder under the others.
    static ProgramsForOthers programs;
    return programs.copy_of(name);
}

// Returns an empty string when the unprivileged user can run the copies, or else the reason, ready
// to be shown for a skipped test.
std::string why_unprivileged_cannot_run()
{
    if (::geteuid() != 0) return "";
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    for (const char* name : {"pegola", "pegola-sysop"}) {
        const std::filesystem::path program = program_for_unprivileged(name);
        // The check runs as the other user, since root's own access would say nothing about it. It
        // gives 0 when both the program and the temporary folder can be used and 1 when not; a
        // negative status means that the change of user failed.
        const int status = testing::run_unprivileged(
            [&] { return ::access(program.c_str(), X_OK) == 0 && ::access(temporary.c_str(), X_OK) == 0 ? 0 : 1; });
        if (status != 0)
            return "not run: the unprivileged user (uid " + std::to_string(testing::unprivileged_user) +
                   ") cannot run " + program.string() + " or enter " + temporary.string() +
                   (status < 0 ? ": the tests could not become that user" : "") +
                   "; give TMPDIR a folder that every user may enter";
    }
    return "";
}

DoorFolder::DoorFolder()
{
    // Two random numbers in the name keep tests that run at the same time out of each other's
    // folders.
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("pegola-e2e-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
    std::filesystem::copy_file(std::filesystem::path(PEGOLA_SOURCE_DIR) / "data" / "PEGOLA.HLP", path_ / "PEGOLA.HLP");
}

DoorFolder::~DoorFolder()
{
    // Failure to remove something is ignored, because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Gives the answers to setup as lines of a file, in the order of its questions. Both the answers
// and the output stay in the folder, and a failure throws with that output as its text.
void DoorFolder::run_setup(const std::vector<std::string>& answers)
{
    std::string script;
    for (const auto& answer : answers) script += answer + "\n";
    write(".answers", script);
    // The quotes let the paths contain spaces. Setup runs inside the folder, so the redirected
    // files are found there by their bare names.
    std::string command = "cd '" + path_.string() + "' && '" + built_program("pegola-setup").string() +
                          "' < .answers > .setup-output 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pegola-setup failed: " + read(".setup-output"));
}

// Replaces the file if it exists. Binary mode keeps the CR LF of the drop files as given.
void DoorFolder::write(const std::string& name, std::string_view bytes) const
{
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty one; has() tells the
// two apart.
std::string DoorFolder::read(const std::string& name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool DoorFolder::has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::string door_sys(const std::string& name, int minutes, int port, const std::string& graphics)
{
    return numbered(
        {{1, "COM" + std::to_string(port) + ":"}, {10, name}, {19, std::to_string(minutes)}, {20, graphics}}, 52);
}

std::string callinfo_bbs(const std::string& name, int minutes, int port, const std::string& graphics)
{
    return numbered({{1, name},
                     {5, std::to_string(minutes)},
                     {6, graphics},
                     {28, port == 0 ? "LOCAL" : "REMOTE"},
                     {29, "COM" + std::to_string(port)}},
                    33);
}

std::string sfdoors_dat(const std::string& name, int minutes, int port, bool ansi)
{
    return numbered({{1, "1"},
                     {2, name},
                     {5, port == 0 ? "0" : "38400"},
                     {6, std::to_string(port)},
                     {7, std::to_string(minutes)},
                     {10, ansi ? "TRUE" : "FALSE"}},
                    20);
}

std::string dorinfo_def(const std::string& first, const std::string& last, int minutes, int port, bool ansi)
{
    return numbered({{1, "TEST BBS"},
                     {2, "ANN"},
                     {3, "LEE"},
                     {4, "COM" + std::to_string(port)},
                     {7, first},
                     {8, last},
                     {10, ansi ? "1" : "0"},
                     {12, std::to_string(minutes)}},
                    13);
}

// A record of 128 bytes with fixed places, not lines: each field is written over the spaces so
// that nothing after it moves.
std::string pcboard_sys(const std::string& name, int minutes, int port, bool ansi)
{
    std::string record(128, ' ');
    record[11] = ansi ? 'Y' : 'N';
    // Both texts are five characters long, like the part they replace, so the record keeps its
    // length.
    record.replace(18, 5, port == 0 ? "LOCAL" : "38400");
    // Replaces as many spaces as the name has characters. The minutes begin at 109, so a name has
    // room for 25.
    record.replace(84, name.size(), name);
    // The minutes take two bytes, the low one first: 300 is 0x012C and gives 0x2C, then 0x01.
    record[109] = static_cast<char>(minutes & 0xFF);
    record[110] = static_cast<char>((minutes >> 8) & 0xFF);
    // One character holds the port, so it must be from 0 to 9.
    record[125] = static_cast<char>('0' + port);
    return record;
}

std::string door32_sys(const std::string& alias, int minutes, int comm_type, const std::string& handle, int emulation,
                       const std::string& real_name, int node)
{
    return numbered({{1, std::to_string(comm_type)},
                     {2, handle},
                     {3, "0"},
                     {4, "Stand-in BBS 1.0"},
                     {5, "7"},
                     {6, real_name},
                     {7, alias},
                     {8, "20"},
                     {9, std::to_string(minutes)},
                     {10, std::to_string(emulation)},
                     {11, std::to_string(node)}},
                    11);
}

// Unlike door32_sys above, the ninth line holds seconds, not minutes, and lines end in LF alone:
// half an hour is 1800 here and 30 there.
std::string wwiv_door32_sys(const std::string& alias, int seconds, int comm_type, int handle)
{
    return std::to_string(comm_type) + "\n" + std::to_string(handle) + "\n38400\nWWIV 5.9.0\n2\nJane Roe\n" + alias +
           "\n10\n" + std::to_string(seconds) + "\n1\n1\n";
}

// Starts from the usual file, so the order of the lines is the same. The name, 16 characters long,
// is exchanged, and then the CRs are dropped to leave LF endings.
std::string synchronet_door32_sys(const std::string& alias, int minutes, int comm_type, const std::string& handle)
{
    std::string text = door32_sys(alias, minutes, comm_type, handle);
    text.replace(text.find("Stand-in BBS 1.0"), 16, "Synchronet BBS for Linux  Version 3.22a");
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    return lf;
}

namespace {

// The telnet command bytes. The underscore in do_ is there because do is a word of the language.
constexpr unsigned char iac = 255, will = 251, wont = 252, do_ = 253, dont = 254, sb = 250, se = 240;
constexpr unsigned char binary = 0, echo = 1, sga = 3, ttype = 24, naws = 31;

// Always three bytes: iac, the verb and the option. The explicit casts are needed because values
// above 127 may not be narrowed to char inside braces.
std::string command(unsigned char verb, unsigned char option)
{
    return {static_cast<char>(iac), static_cast<char>(verb), static_cast<char>(option)};
}

// A listening socket on 127.0.0.1 at a port the system picks: {listener, "127.0.0.1:port"}.
std::pair<int, std::string> listen_on_loopback()
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, which asks the system for a free one; getsockname then puts the
    // real one into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    return {listener, "127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
}

// A listening socket on 127.0.0.1 at a port the system picks, the client connected to it and the
// connection accepted: {client, accepted}.
std::pair<int, int> connect_over_loopback()
{
    // Only the descriptor is kept here; the address is asked for again below in the form that
    // connect needs.
    const int listener = listen_on_loopback().first;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    // The system completes a connection to a listening socket before accept is called, so one
    // thread can connect first and accept afterwards.
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), size) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1");
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) throw std::runtime_error("no connection to accept");
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (accepted < 0) throw std::runtime_error("accept");
    // Without this the system may hold back small writes to join them, which would change when
    // single keys reach the door.
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {client, accepted};
}

} // namespace

DoorSession::DoorSession(const DoorFolder& folder, const StartOptions& options)
    : link_(options.link), host_translates_cp437_(options.host_translates_cp437),
      answers_cursor_query_(options.answers_cursor_query)
{
    testing::CallerScreen::Options screen;
    // The two encodings also stand for two kinds of terminal. A cp437 caller's cursor goes home
    // when the screen is cleared and text after an unfinished sequence is shown; for a UTF-8
    // caller both are the other way round.
    screen.encoding = options.caller_encoding;
    // A UTF-8 caller uses a terminal emulator of today.
    screen.clear_homes_cursor = options.caller_encoding == testing::CallerScreen::Encoding::cp437;
    screen.unfinished_sequence_swallows_text = !screen.clear_homes_cursor;
    caller_ = testing::CallerScreen(screen);

    // 25 rows and 80 columns, given to both terminals and equal to the rows that the checks read.
    winsize size{25, 80, 0, 0};
    if (::openpty(&sysop_master_, &sysop_slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    ::fcntl(sysop_master_, F_SETFD, FD_CLOEXEC);
    // -1 marks what the chosen link does not use; the steps after the fork go by these values.
    int line_slave = -1;
    int handed = -1;
    int listener = -1;
    std::string connect_to;
    // Here the door makes the connection, so the line does not exist until the accept after the
    // start.
    if (link_ == Link::connect_back) {
        std::tie(listener, connect_to) = listen_on_loopback();
    } else if (link_ == Link::passthru) {
        // The host has answered the caller's telnet itself: nothing of it comes through.
        std::tie(line_master_, handed) = connect_over_loopback();
        // The door's standard error goes into this pipe. The child gets its copy of the write end
        // by dup2, and the original closes at exec.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        error_pipe_ = ends[0];
        error_pipe_write_ = ends[1];
    } else if (link_ == Link::door32_socket) {
        // The bytes sent below wait in the socket's buffer, since the door has not been started
        // yet.
        std::tie(line_master_, handed) = connect_over_loopback();
        // What a real client sends as soon as it connects, before the door has said a word.
        caller_sends(command(do_, sga) + command(will, ttype) + command(will, naws) + command(will, 39) +
                     command(do_, 38) + command(will, 38));
    } else if (link_ == Link::wwiv_socket || link_ == Link::stdio_socket) {
        // The host negotiated with the client at login: the client says nothing more unless asked.
        std::tie(line_master_, handed) = connect_over_loopback();
    } else {
        // A pty stands for the line. Its settings are noted before the door can change them, for
        // line_settings_as_found to compare with.
        if (::openpty(&line_master_, &line_slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
        ::fcntl(line_master_, F_SETFD, FD_CLOEXEC);
        ::tcgetattr(line_slave, &line_settings_found_);
    }
    start_door(folder, options, line_slave, handed, connect_to);
    // The door has its own copy by now. If the test kept this one, the line would not be seen to
    // close when the door ends.
    if (handed >= 0) ::close(handed);
    // The same holds for the pipe, which would never end while the test held a write end.
    if (error_pipe_write_ >= 0) ::close(error_pipe_write_);
    if (listener >= 0) {
        // The door connects as soon as it has read its drop file; one that cannot start never does.
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, 10000) == 1) line_master_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
    }
    if (line_slave >= 0) {
        // The slave stays open here too, so the caller's end reads nothing but the door's bytes and never EIO.
        ::fcntl(line_slave, F_SETFD, FD_CLOEXEC);
        line_slave_keepalive_ = line_slave;
    }
}

void DoorSession::start_door(const DoorFolder& folder, const StartOptions& options, int line_slave, int handed,
                             const std::string& connect_to)
{
    // The name is taken before the fork and copied into a string, since ttyname returns a buffer
    // that it uses again.
    std::string line_name = line_slave >= 0 ? ::ttyname(line_slave) : "";
    // The path is settled before the fork too: a first request for the copies makes their folder,
    // and the child must not do that.
    const std::filesystem::path program =
        options.unprivileged ? program_for_unprivileged("pegola") : built_program("pegola");
    // The parent returns at once with the child's id. All that follows runs in the child, where a
    // failure ends with _exit and is seen as the door's status: 126 for the preparations, 127 for
    // the exec.
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setsid();
    // The setsid above left the child without a controlling terminal, and as the leader of its
    // session it may now take one with TIOCSCTTY.
    if (link_ == Link::stdio_pty || link_ == Link::host_pty) {
        // A host that runs its doors under a pty: the caller's pty is the door's terminal.
        ::ioctl(line_slave, TIOCSCTTY, 0);
        ::dup2(line_slave, 0);
        ::dup2(line_slave, 1);
    } else if (link_ == Link::stdio_socket) {
        ::dup2(handed, 0);
        ::dup2(handed, 1);
    } else if (link_ == Link::passthru) {
        // The door has neither the caller's line nor a terminal on 0 and 1, just the socket handed
        // to it.
        const int nothing = ::open("/dev/null", O_RDWR);
        if (nothing < 0) ::_exit(126);
        ::dup2(nothing, 0);
        ::dup2(nothing, 1);
        ::dup2(error_pipe_write_, 2);
    } else if (options.headless) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        // Standard output and error share one file opened for appending, so neither overwrites the
        // other. The dup2 copies stay open across exec although the original closes.
        const int output =
            ::open((folder.path() / headless_output).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (nothing < 0 || output < 0) ::_exit(126);
        ::dup2(nothing, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
    } else {
        // A daemon's terminal can be written to but is not the controlling one, so in those cases
        // the door gets the descriptors without taking the terminal.
        if (!options.on_daemon_terminal && link_ != Link::wwiv_socket) ::ioctl(sysop_slave_, TIOCSCTTY, 0);
        ::dup2(sysop_slave_, 0);
        ::dup2(sysop_slave_, 1);
    }
    // Under host_pty the errors reach the caller's terminal; under the other links that come here
    // they go to the sysop's, stdio_pty included.
    if (!options.headless && link_ != Link::passthru) ::dup2(link_ == Link::host_pty ? line_slave : sysop_slave_, 2);
    ::umask(options.umask);
    // dup2 leaves the new descriptor open across exec; when it is the same number already, it does nothing.
    const int handed_as = link_ == Link::wwiv_socket ? wwiv_handle : door32_handle;
    // A stdio_socket is already on 0 and 1 and needs no handle. For the others the number must be
    // the one that the drop file names.
    if (link_ == Link::stdio_socket) {
    } else if (handed == handed_as) ::fcntl(handed, F_SETFD, 0);
    else if (handed >= 0) ::dup2(handed, handed_as);
    // The door is to open this line itself by the name in PEGOLA_COM1, so it must not also inherit
    // it open.
    if (line_slave >= 0 && link_ == Link::com1_pty) ::close(line_slave);
    const std::filesystem::path& start_in =
        options.working_directory.empty() ? folder.path() : options.working_directory;
    if (::chdir(start_in.c_str()) != 0) ::_exit(126);
    // The limit is kept across exec and counts the whole address space, the program itself
    // included. Both values are the same, so the door cannot raise it again without privilege.
    if (options.memory_limit != 0) {
        const rlimit limit{options.memory_limit, options.memory_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (link_ == Link::com1_pty) ::setenv("PEGOLA_COM1", line_name.c_str(), 1);
    ::setenv("TERM", "xterm", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("PEGOLA_CHARSET");
    // The test's own variables come after the defaults and can replace them, PEGOLA_CHARSET
    // included; ASAN_OPTIONS, set below, cannot be replaced this way.
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // The sanitizers insist on coming first; faketime's preload comes before them.
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    std::vector<std::string> words;
    // faketime becomes the program that is started and the door its argument. With a speed of 10
    // the words are "faketime -f '+0 x10'" and then the door's path, and the door sees ten seconds
    // pass in one.
    if (options.clock_speed != 1) words = {"faketime", "-f", "+0 x" + std::to_string(options.clock_speed)};
    words.push_back(program.string());
    if (!connect_to.empty()) words.insert(words.end(), {"--connect", connect_to});
    for (const auto& argument : options.arguments) words.push_back(argument);
    std::vector<char*> argv;
    // The pointers lead into words, so they are taken after its last change.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. It also comes after the folder has been entered and the output file opened, which
    // were done with the first user's rights.
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(testing::unprivileged_group) != 0 ||
         ::setuid(testing::unprivileged_user) != 0))
        ::_exit(126);
    // Done last, so that the steps above still have all their descriptors.
    for (int fd : options.closed_descriptors) ::close(fd);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void DoorSession::caller_sends(std::string_view bytes)
{
    // After a hang-up there is no line, and the bytes are dropped.
    if (line_master_ >= 0) write_all(line_master_, bytes);
}

// Separates the door's telnet commands from its data, answers the commands as a client would and
// returns the data alone. The state is kept between calls, because a read may end in the middle of
// a command.
std::string DoorSession::take_telnet(std::string_view bytes)
{
    std::string data;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (telnet_state_) {
        case TelnetState::data:
            if (byte == iac) telnet_state_ = TelnetState::iac;
            else data += c;
            break;
        case TelnetState::iac:
            // A data byte of 255 is sent doubled: the pair gives one byte of data.
            if (byte == iac) {
                data += c;
                telnet_state_ = TelnetState::data;
            } else if (byte >= will && byte <= dont) {
                telnet_command_ = byte;
                telnet_state_ = TelnetState::command;
            } else if (byte == sb) {
                subnegotiation_.clear();
                telnet_state_ = TelnetState::subnegotiation;
            } else {
                telnet_state_ = TelnetState::data;
            }
            break;
        case TelnetState::command: {
            telnet_state_ = TelnetState::data;
            // Kept even when no answer follows, so that a test can look at all that the door asked
            // for.
            negotiation_ += command(telnet_command_, byte);
            // Each of the door's commands is answered once, so that two sides never loop.
            if (!answered_.insert(telnet_command_ * 256 + byte).second) break;
            // The client accepts echo, sga and binary from the door and refuses other offers. WONT
            // and DONT get no answer.
            if (telnet_command_ == will) {
                caller_sends(command(byte == echo || byte == sga || byte == binary ? do_ : dont, byte));
            } else if (telnet_command_ == do_) {
                // A request for the window size is answered with the size itself: width 0, 80 and
                // height 0, 25. The length 4 must be given, because the text begins with a zero
                // byte.
                if (byte == naws) {
                    caller_sends(command(sb, naws).substr(0, 3) + std::string("\0\x50\0\x19", 4) +
                                 std::string{static_cast<char>(iac), static_cast<char>(se)});
                } else if (byte == binary || byte == sga) {
                    caller_sends(command(will, byte));
                } else if (byte != ttype && byte != 39) {
                    caller_sends(command(wont, byte));
                }
            }
            break;
        }
        case TelnetState::subnegotiation:
            if (byte == iac) telnet_state_ = TelnetState::subnegotiation_iac;
            else subnegotiation_ += c;
            break;
        case TelnetState::subnegotiation_iac:
            // IAC SE ends the block. Any other byte after IAC belongs to the contents, so a
            // doubled 255 is kept as one.
            if (byte == se) {
                telnet_state_ = TelnetState::data;
                // ttype with 1 asks for the terminal's type; the answer is 0 and then the name.
                if (subnegotiation_ == std::string{static_cast<char>(ttype), '\1'})
                    caller_sends(command(sb, ttype).substr(0, 3) + std::string("\0ANSI", 5) +
                                 std::string{static_cast<char>(iac), static_cast<char>(se)});
            } else {
                subnegotiation_ += c;
                telnet_state_ = TelnetState::subnegotiation;
            }
            break;
        }
    }
    return data;
}

// Shows the door's data on the caller's screen and answers its cursor queries, ESC [ 6 n, as a
// terminal does. Data that reaches this point has already lost its telnet commands.
void DoorSession::feed_caller(std::string_view data)
{
    static constexpr std::string_view query = "\x1b[6n";
    // Kept before any translation, so line_carries and line_has_carried look at the bytes as the
    // door sent them.
    line_received_.append(data);
    // What was held back as a possible query goes in front of the new bytes. It is plain ASCII, so
    // it needs no translation.
    std::string bytes = pending_query_;
    for (char c : data) {
        if (host_translates_cp437_ && static_cast<unsigned char>(c) >= 0x80)
            bytes += line::cp437_to_utf8(static_cast<unsigned char>(c));
        else bytes += c;
    }
    pending_query_.clear();
    std::size_t from = 0;
    while (answers_cursor_query_) {
        std::size_t at = bytes.find(query, from);
        if (at == std::string::npos) break;
        // The screen gets just the bytes before the query, so that the answer gives the cursor's
        // place at that point and not after the text that follows.
        caller_.feed(std::string_view(bytes).substr(from, at - from));
        caller_sends("\x1b[" + std::to_string(caller_.cursor_row()) + ";" + std::to_string(caller_.cursor_col()) + "R");
        from = at + query.size();
    }
    std::string_view rest = std::string_view(bytes).substr(from);
    if (answers_cursor_query_) {
        // A query cut by the read waits for its end.
        for (std::size_t keep = std::min(rest.size(), query.size() - 1); keep > 0; --keep) {
            if (query.substr(0, keep) == rest.substr(rest.size() - keep)) {
                pending_query_ = std::string(rest.substr(rest.size() - keep));
                rest.remove_suffix(keep);
                break;
            }
        }
    }
    caller_.feed(rest);
    // The whole screen is added after each read, so caller_sees can still find a text that a later
    // read has cleared.
    for (int row = 1; row <= 25; ++row) caller_rows_seen_ += caller_.row(row) + "\n";
}

DoorSession::~DoorSession()
{
    // A status below 0 means that the door has not been waited for. After that its number may
    // belong to another process, so it must not be killed then.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {line_master_, sysop_master_, sysop_slave_, line_slave_keepalive_, error_pipe_})
        if (fd >= 0) ::close(fd);
}

// Waits once for output and reads at most one buffer from each source. The screens and the records
// change nowhere else, so any longer wait has to call this repeatedly.
void DoorSession::pump(std::chrono::milliseconds wait)
{
    // The door's standard error is the sysop's terminal, or the host's pipe.
    pollfd fds[3] = {
        {caller_reads_ ? line_master_ : -1, POLLIN, 0}, {sysop_master_, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
    ::poll(fds, 3, static_cast<int>(wait.count()));
    char buffer[65536];
    for (int i = 0; i < 3; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & POLLIN)) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        if (i == 0) {
            std::string_view bytes(buffer, static_cast<std::size_t>(n));
            // On a telnet link the raw bytes are kept as well, and the data goes on without the
            // commands.
            if (telnet_link()) {
                wire_received_.append(bytes);
                feed_caller(take_telnet(bytes));
            } else {
                feed_caller(bytes);
            }
        } else {
            // The pipe's bytes are treated like the sysop's, so the same checks find the door's
            // errors on each link.
            sysop_received_.append(buffer, static_cast<std::size_t>(n));
            feed_sysop(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
}

void DoorSession::feed_sysop(std::string_view bytes)
{
    // Several frames can arrive in one read, and a message may be drawn and cleared within it; every frame
    // ends where a cursor move, a clear or the next frame's first sequence begins, so the rows are looked at
    // before each control sequence, and a row is kept whenever it changed.
    while (!bytes.empty()) {
        // The search starts at 1: at 0 it would find the escape that begins this piece, cut off
        // nothing and never end.
        std::size_t next = bytes.find('\x1b', 1);
        if (next == std::string_view::npos) next = bytes.size();
        sysop_.feed(bytes.substr(0, next));
        bytes.remove_prefix(next);
        for (int row = 1; row <= 25; ++row) {
            std::string text = sysop_.row(row);
            std::string& last = sysop_rows_last_[static_cast<std::size_t>(row - 1)];
            // A row that has not changed is not recorded again, so the record grows with changes
            // and not with the number of sequences.
            if (text == last) continue;
            sysop_rows_seen_ += text + "\n";
            last = std::move(text);
        }
    }
}

// The condition is tested before the clock, so even a patience of 0 looks once. Between tests pump
// waits up to 20 ms for output, which is what lets the condition become true.
bool DoorSession::wait_until(auto&& condition, std::chrono::milliseconds patience)
{
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump(20ms);
    }
    return true;
}

bool DoorSession::caller_sees(std::string_view text, std::chrono::milliseconds patience)
{
    return wait_until(
        [&] {
            // The present screen is searched first, so a text that has stood there since before
            // the last key counts too; the record then adds what has come and gone since that key.
            for (int row = 1; row <= 25; ++row)
                if (caller_.row(row).find(text) != std::string::npos) return true;
            return caller_rows_seen_.find(text) != std::string::npos;
        },
        patience);
}

bool DoorSession::line_carries(std::string_view bytes, std::chrono::milliseconds patience)
{
    // Looks only from the mark that typing sets, so an earlier copy of the same bytes does not
    // count.
    return wait_until([&] { return line_received_.find(bytes, line_mark_) != std::string::npos; }, patience);
}

bool DoorSession::line_has_carried(std::string_view bytes, std::chrono::milliseconds patience)
{
    // Looks through all that came since the start, whatever has been typed.
    return wait_until([&] { return line_received_.find(bytes) != std::string::npos; }, patience);
}

bool DoorSession::wait_until_sysop_bytes_have(std::string_view text, std::chrono::milliseconds patience)
{
    // Searches the raw bytes, control sequences included, where sysop_sees searches rows of the
    // screen.
    return wait_until([&] { return sysop_received_.find(text) != std::string::npos; }, patience);
}

bool DoorSession::sysop_sees(std::string_view text, std::chrono::milliseconds patience)
{
    // The typing methods do not clear this record, so a text shown to the sysop earlier is still
    // found.
    return wait_until([&] { return sysop_rows_seen_.find(text) != std::string::npos; }, patience);
}

void DoorSession::breathe()
{
    // The door discards what was typed before it asked, so a key follows its prompt by a moment,
    // as a person's would; output keeps being read meanwhile.
    auto until = std::chrono::steady_clock::now() + 100ms;
    // The time left is rounded up to a whole millisecond; rounded down, the last part would become
    // 0 and the loop would spin.
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
        pump(std::chrono::ceil<std::chrono::milliseconds>(until - now));
}

// The order matters: output that arrives during the breath still belongs to the time before the
// key. Only then is the mark set and the record cleared, so later checks find the answer to this
// key.
void DoorSession::caller_types(std::string_view bytes)
{
    breathe();
    line_mark_ = line_received_.size();
    caller_rows_seen_.clear();
    caller_sends(as_the_client_sends(bytes));
}

// On a telnet link a CR is followed by a zero byte and a 255 is doubled, as the protocol asks; on
// other links the bytes go as they are.
std::string DoorSession::as_the_client_sends(std::string_view bytes) const
{
    if (!telnet_link()) return std::string(bytes);
    std::string packet;
    for (char c : bytes) {
        packet += c;
        if (c == '\r') packet += '\0';
        if (static_cast<unsigned char>(c) == iac) packet += c;
    }
    return packet;
}

// Sends the pieces with a gap between them, for example to cut a key's sequence in two. The mark
// is set once, before the first piece, so output during the gaps counts as well.
void DoorSession::caller_types_apart(const std::vector<std::string>& pieces, std::chrono::milliseconds gap)
{
    breathe();
    line_mark_ = line_received_.size();
    caller_rows_seen_.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            const auto until = std::chrono::steady_clock::now() + gap;
            for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
                pump(std::chrono::ceil<std::chrono::milliseconds>(until - now));
        }
        caller_sends(as_the_client_sends(pieces[i]));
    }
}

// Like caller_types but without the telnet additions, so a test can send commands or broken
// sequences byte for byte.
void DoorSession::caller_sends_as_they_stand(std::string_view bytes)
{
    breathe();
    line_mark_ = line_received_.size();
    caller_rows_seen_.clear();
    caller_sends(bytes);
}

// Sets the same marks although the keys go to the other terminal, so a test can check what the
// sysop's key brings to the caller.
void DoorSession::sysop_types(std::string_view bytes)
{
    breathe();
    line_mark_ = line_received_.size();
    caller_rows_seen_.clear();
    write_all(sysop_master_, bytes);
}

void DoorSession::caller_hangs_up()
{
    ::close(line_master_);
    // With -1 the line is passed over by pump, caller_sends and the destructor, which would
    // otherwise use a number that may since belong to something else.
    line_master_ = -1;
    if (line_slave_keepalive_ >= 0) ::close(line_slave_keepalive_);
    line_slave_keepalive_ = -1;
}

// Sends as much as the door will take while the caller reads nothing, and returns the number of
// bytes taken. It needs a socket link, since send does not work on a pty. Reading stays off
// afterwards.
std::size_t DoorSession::caller_floods_without_reading(std::string_view unit, std::chrono::milliseconds patience)
{
    caller_reads_ = false;
    std::string flood;
    while (flood.size() < 64 * 1024) flood += unit;
    std::size_t sent = 0;
    std::size_t at = 0; // where the flood goes on, so that no command is cut in two
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto last_taken = std::chrono::steady_clock::now();
    // Ends at the patience, or sooner when nothing has been taken for one second, which shows that
    // the buffers are full.
    while (std::chrono::steady_clock::now() < deadline && std::chrono::steady_clock::now() - last_taken < 1s) {
        const ssize_t n = ::send(line_master_, flood.data() + at, flood.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            // Goes on after the last byte taken and starts again at the front. The flood is made
            // of whole units, so the step from its end to its start cuts none.
            at = (at + static_cast<std::size_t>(n)) % flood.size();
            last_taken = std::chrono::steady_clock::now();
        } else {
            // The line is not read here, but the sysop's output is, so the door does not get stuck
            // on that side.
            pump(10ms);
        }
    }
    return sent;
}

void DoorSession::signal(int number) { ::kill(pid_, number); }

// Asks without waiting whether the door has ended. That can be learned from the system just once,
// so the status is kept and later calls answer from it.
bool DoorSession::running()
{
    if (status_ >= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // A door ended by SIGTERM, signal 15, gives 143.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int DoorSession::wait_for_exit(std::chrono::milliseconds patience)
{
    if (!wait_until([&] { return !running(); }, patience)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // Any value from 0 up marks the child as already waited for, so the destructor does not
        // kill it a second time.
        status_ = 999;
        return -1;
    }
    // The last output may have come after the final look, so one more read is made before the
    // status is returned.
    pump(0ms);
    return status_;
}

// Compares the four sets of flags, not the control characters or the speed. It needs a link over a
// pty whose caller has not hung up; otherwise the call fails and the answer is false.
bool DoorSession::line_settings_as_found() const
{
    termios now{};
    if (::tcgetattr(line_slave_keepalive_, &now) != 0) return false;
    return now.c_iflag == line_settings_found_.c_iflag && now.c_oflag == line_settings_found_.c_oflag &&
           now.c_lflag == line_settings_found_.c_lflag && now.c_cflag == line_settings_found_.c_cflag;
}

bool DoorSession::line_is_blocking() const
{
    // The nonblocking flag belongs to the open file that the door inherited and shares with the
    // test, so a door that leaves it set is seen here.
    const int flags = ::fcntl(line_slave_keepalive_, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

std::string DoorSession::describe() const
{
    std::string text = "caller's screen:\n";
    for (int row = 1; row <= 25; ++row) text += "|" + caller_.row(row) + "|\n";
    text += "sysop's screen:\n";
    for (int row = 1; row <= 25; ++row) text += "|" + sysop_.row(row) + "|\n";
    return text;
}

bool DoorSession::caller_screen_shows(const std::function<bool(const testing::CallerScreen&)>& condition,
                                      std::chrono::milliseconds patience)
{
    // The condition is given the screen itself, for checks that a search for text cannot make,
    // such as the cursor's place.
    return wait_until([&] { return condition(caller_); }, patience);
}

bool DoorSession::sysop_terminal_is_canonical() const
{
    termios settings{};
    // The test keeps the sysop's end open, so this can be asked after the door has ended, to see
    // whether line editing and echo are on again.
    if (::tcgetattr(sysop_slave_, &settings) != 0) return false;
    return (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
}

// Takes a new or a known caller from the first screen to the menu. A failed ASSERT returns from
// this function alone, so the test that called it goes on unless it checks for the failure.
void reach_menu(DoorSession& door)
{
    ASSERT_TRUE(door.caller_sees("PRESS [ENTER] TO CONTINUE")) << door.describe();
    door.caller_types("\r");
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue...")) << door.describe();
    // A patience of 0 only looks at what has already come: the prompt before it has been seen, and
    // a new caller has this one screen more.
    if (door.caller_sees("Your name was not found in the data", 0ms)) {
        door.caller_types("\r");
        ASSERT_TRUE(door.caller_sees("YOUR GAME STATISTICS")) << door.describe();
    }
    ASSERT_TRUE(door.caller_sees("YOUR GAME STATISTICS")) << door.describe();
    ASSERT_TRUE(door.caller_sees("Press [ENTER] to continue..."));
    door.caller_types("\r");
    ASSERT_TRUE(door.caller_sees("of your choice:")) << door.describe();
}

std::string today()
{
    // The date is in local time and written as month-day-year; its ten characters and the final
    // zero fit into the 16.
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &parts);
    return text;
}

// Makes one line of three quoted fields ended by CR LF. A quote inside a field is not doubled, so
// the fields must have none.
std::string quoted(const std::string& name, const std::string& date, const std::string& account)
{
    return "\"" + name + "\",\"" + date + "\",\"" + account + "\"\r\n";
}

} // namespace pegola::e2e
