#include "tests/e2e/door_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace pegola::e2e {

namespace {

std::string numbered(const std::map<int, std::string>& lines, int last)
{
    std::string bytes;
    for (int n = 1; n <= last; ++n) {
        auto it = lines.find(n);
        bytes += (it == lines.end() ? std::string() : it->second) + "\r\n";
    }
    return bytes;
}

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

std::filesystem::path built_program(const std::string& name) { return std::filesystem::path(PEGOLA_BINARY_DIR) / name; }

DoorFolder::DoorFolder()
{
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("pegola-e2e-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
    std::filesystem::copy_file(std::filesystem::path(PEGOLA_SOURCE_DIR) / "data" / "PEGOLA.HLP", path_ / "PEGOLA.HLP");
}

DoorFolder::~DoorFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void DoorFolder::run_setup(const std::vector<std::string>& answers)
{
    std::string script;
    for (const auto& answer : answers) script += answer + "\n";
    write(".answers", script);
    std::string command = "cd '" + path_.string() + "' && '" + built_program("pegola-setup").string() +
                          "' < .answers > .setup-output 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pegola-setup failed: " + read(".setup-output"));
}

void DoorFolder::write(const std::string& name, std::string_view bytes) const
{
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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

std::string pcboard_sys(const std::string& name, int minutes, int port, bool ansi)
{
    std::string record(128, ' ');
    record[11] = ansi ? 'Y' : 'N';
    record.replace(18, 5, port == 0 ? "LOCAL" : "38400");
    record.replace(84, name.size(), name);
    record[109] = static_cast<char>(minutes & 0xFF);
    record[110] = static_cast<char>((minutes >> 8) & 0xFF);
    record[125] = static_cast<char>('0' + port);
    return record;
}

DoorSession::DoorSession(const DoorFolder& folder, const StartOptions& options)
{
    int line_slave = -1;
    if (::openpty(&line_master_, &line_slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    std::string line_name = ::ttyname(line_slave);
    winsize size{25, 80, 0, 0};
    if (::openpty(&sysop_master_, &sysop_slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    ::fcntl(line_master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(sysop_master_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(line_slave, &line_settings_found_);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(sysop_slave_, TIOCSCTTY, 0);
        ::dup2(sysop_slave_, 0);
        ::dup2(sysop_slave_, 1);
        ::dup2(sysop_slave_, 2);
        ::close(line_slave);
        if (::chdir(folder.path().c_str()) != 0) ::_exit(126);
        if (options.memory_limit != 0) {
            const rlimit limit{options.memory_limit, options.memory_limit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::setenv("PEGOLA_COM1", line_name.c_str(), 1);
        ::setenv("TERM", "xterm", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        // The sanitizers insist on coming first; faketime's preload comes before them.
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
        std::vector<std::string> words;
        if (options.clock_speed != 1) words = {"faketime", "-f", "+0 x" + std::to_string(options.clock_speed)};
        words.push_back(built_program("pegola").string());
        for (const auto& argument : options.arguments) words.push_back(argument);
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // The slave stays open here too, so the caller's end reads nothing but the door's bytes and never EIO.
    ::fcntl(line_slave, F_SETFD, FD_CLOEXEC);
    line_slave_keepalive_ = line_slave;
}

DoorSession::~DoorSession()
{
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {line_master_, sysop_master_, sysop_slave_, line_slave_keepalive_})
        if (fd >= 0) ::close(fd);
}

void DoorSession::pump(std::chrono::milliseconds wait)
{
    pollfd fds[2] = {{line_master_, POLLIN, 0}, {sysop_master_, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(wait.count()));
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & POLLIN)) continue;
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) continue;
        if (i == 0) {
            line_received_.append(buffer, static_cast<std::size_t>(n));
            caller_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            for (int row = 1; row <= 25; ++row) caller_rows_seen_ += caller_.row(row) + "\n";
        } else {
            sysop_received_.append(buffer, static_cast<std::size_t>(n));
            sysop_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            for (int row = 1; row <= 25; ++row) sysop_rows_seen_ += sysop_.row(row) + "\n";
        }
    }
}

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
            for (int row = 1; row <= 25; ++row)
                if (caller_.row(row).find(text) != std::string::npos) return true;
            return caller_rows_seen_.find(text) != std::string::npos;
        },
        patience);
}

bool DoorSession::line_carries(std::string_view bytes, std::chrono::milliseconds patience)
{
    return wait_until([&] { return line_received_.find(bytes, line_mark_) != std::string::npos; }, patience);
}

bool DoorSession::line_has_carried(std::string_view bytes, std::chrono::milliseconds patience)
{
    return wait_until([&] { return line_received_.find(bytes) != std::string::npos; }, patience);
}

bool DoorSession::sysop_sees(std::string_view text, std::chrono::milliseconds patience)
{
    return wait_until([&] { return sysop_rows_seen_.find(text) != std::string::npos; }, patience);
}

void DoorSession::breathe()
{
    // The door discards what was typed before it asked, so a key follows its prompt by a moment,
    // as a person's would; output keeps being read meanwhile.
    auto until = std::chrono::steady_clock::now() + 100ms;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
        pump(std::chrono::ceil<std::chrono::milliseconds>(until - now));
}

void DoorSession::caller_types(std::string_view bytes)
{
    breathe();
    line_mark_ = line_received_.size();
    caller_rows_seen_.clear();
    if (line_master_ >= 0) write_all(line_master_, bytes);
}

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
    line_master_ = -1;
    ::close(line_slave_keepalive_);
    line_slave_keepalive_ = -1;
}

void DoorSession::signal(int number) { ::kill(pid_, number); }

bool DoorSession::running()
{
    if (status_ >= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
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
        status_ = 999;
        return -1;
    }
    pump(0ms);
    return status_;
}

bool DoorSession::line_settings_as_found() const
{
    termios now{};
    if (::tcgetattr(line_slave_keepalive_, &now) != 0) return false;
    return now.c_iflag == line_settings_found_.c_iflag && now.c_oflag == line_settings_found_.c_oflag &&
           now.c_lflag == line_settings_found_.c_lflag && now.c_cflag == line_settings_found_.c_cflag;
}

std::string DoorSession::describe() const
{
    std::string text = "caller's screen:\n";
    for (int row = 1; row <= 25; ++row) text += "|" + caller_.row(row) + "|\n";
    text += "sysop's screen:\n";
    for (int row = 1; row <= 25; ++row) text += "|" + sysop_.row(row) + "|\n";
    return text;
}

bool DoorSession::sysop_terminal_is_canonical() const
{
    termios settings{};
    if (::tcgetattr(sysop_slave_, &settings) != 0) return false;
    return (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
}

} // namespace pegola::e2e
