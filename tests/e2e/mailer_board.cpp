/*
 * Runs real programs for the league tests: a child is forked with its output sent to files, polled
 * until it ends or its time runs out, and its status and text are handed back. On top of that it
 * keeps one board's door folder, league settings and binkd daemon. The constructor makes the
 * folders and picks the port, link collects node lines, and start_mailer turns them into
 * binkd.cfg. Links therefore have to be made before the daemon starts, and poll needs the
 * configuration that start_mailer wrote.
 */
#include "tests/e2e/mailer_board.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pegola::e2e {

namespace {

// A file that cannot be opened reads as an empty string, which lets start_mailer search binkd's
// log before binkd has created it.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates the file when it is missing and otherwise keeps what it holds, so several attachments
// for one node add up in one flow file.
void append_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// A port of 127.0.0.1 that nothing listens on now.
int free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero here, which asks the kernel to choose one at bind; getsockname then
    // reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    ::close(fd);
    return ntohs(address.sin_port);
}

// The child's side of a start: standard input /dev/null, output and error to the files, then the program.
[[noreturn]] void become(const std::vector<std::string>& command, const std::string& out, const std::string& err)
{
    int null = ::open("/dev/null", O_RDONLY);
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // The pointers refer to the strings in command, which live until execv replaces the process.
    // execv needs the closing null and, unlike execvp, does not search the PATH, so the first word
    // must be a path.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

pid_t start(const std::vector<std::string>& command, const std::string& out, const std::string& err)
{
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // become does not return: if execv fails, the child leaves with 127 through _exit, without
    // running the exit handlers it inherited from the test process. The return below is the
    // parent's alone.
    if (pid == 0) become(command, out, err);
    return pid;
}

// The exit status, or -1 when it did not end in time and was killed.
int wait_for(pid_t pid, std::chrono::milliseconds patience)
{
    const auto give_up = std::chrono::steady_clock::now() + patience;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // Death by a signal is told as a shell tells it: SIGTERM, 15, gives 143. That keeps it
        // apart from the -1 of a timeout.
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The deadline is tested after waitpid, so even a patience of zero looks at the child
        // once. After SIGKILL the blocking waitpid collects the child, leaving no zombie.
        if (std::chrono::steady_clock::now() >= give_up) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Builds the base name of a node's files in the outbound: net and node as four hex digits each,
// the zone left out. 1:100/20 gives 00640014, since 100 is 0x64 and 20 is 0x14.
std::string hex_node(const std::string& address)
{
    unsigned zone = 0, net = 0, node = 0;
    std::sscanf(address.c_str(), "%u:%u/%u", &zone, &net, &node);
    char text[9];
    std::snprintf(text, sizeof text, "%04x%04x", net, node);
    return text;
}

} // namespace

// Output goes through temporary files rather than pipes, so a program that writes a lot cannot
// block on a full pipe while the parent just waits. What a killed program had written by then is
// still returned.
ProgramRun run_program(const std::vector<std::string>& command, std::chrono::milliseconds patience)
{
    // mkstemp writes the chosen name over the X's, so these have to be writable arrays.
    char out_name[] = "/tmp/pegola-run-out-XXXXXX";
    char err_name[] = "/tmp/pegola-run-err-XXXXXX";
    ::close(::mkstemp(out_name));
    ::close(::mkstemp(err_name));
    ProgramRun run;
    run.status = wait_for(start(command, out_name, err_name), patience);
    run.out = read_file(out_name);
    run.err = read_file(err_name);
    ::unlink(out_name);
    ::unlink(err_name);
    return run;
}

std::filesystem::path binkd_program()
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Added last, so a binkd on the PATH wins. With no PATH the string starts with a colon, and
    // the empty entry this gives is skipped below.
    path += ":/usr/sbin:/usr/local/sbin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((std::filesystem::path(folder) / "binkd").c_str(), X_OK) == 0)
            return std::filesystem::path(folder) / "binkd";
    return {};
}

MailerBoard::MailerBoard(std::string address, std::string board_name)
    : address_(std::move(address)), board_name_(std::move(board_name))
{
    const std::filesystem::path folder = door_.path();
    // The first path answered is the drop file, and visit later writes Door.sys in the same
    // folder.
    door_.run_setup({"3", board_name_, "Ann", "Lee", (folder / "Door.sys").string(), (folder / "color.ans").string(),
                     (folder / "mono.txt").string(), "2", "U"});
    for (const auto& made : {secure_inbound(), insecure_inbound(), outbound(), mailer() / "partial"})
        std::filesystem::create_directories(made);
    // Chosen here and not in start_mailer, so that other boards can link to this one before its
    // daemon runs.
    port_ = free_port();
}

MailerBoard::~MailerBoard() { stop_mailer(); }

void MailerBoard::link(const MailerBoard& other, const std::string& password)
{
    // Just this board's list gains the line; the other board needs a link of its own to know this
    // one.
    node_lines_.push_back("node " + other.address() + "@fidonet 127.0.0.1:" + std::to_string(other.port()) + " " +
                          password);
}

void MailerBoard::start_mailer()
{
    std::string config = "domain fidonet " + outbound().string() + " 1\n" + "address " + address_ + "@fidonet\n" +
                         "sysname \"" + board_name_ + "\"\n" + "sysop \"Ann Lee\"\n" + "location \"127.0.0.1\"\n" +
                         "nodeinfo TCP,BINKP\n" + "listen 127.0.0.1:" + std::to_string(port_) + "\n" + "inbound " +
                         secure_inbound().string() + "\n" + "inbound-nonsecure " + insecure_inbound().string() + "\n" +
                         "temp-inbound " + (mailer() / "partial").string() + "\n" + "log " +
                         (mailer() / "binkd.log").string() + "\n" + "loglevel 4\n";
    for (const std::string& line : node_lines_) config += line + "\n";
    // The temporary stream is closed at the end of this statement, so the whole configuration is
    // on disk before binkd starts.
    std::ofstream(mailer() / "binkd.cfg", std::ios::binary | std::ios::trunc) << config;

    // The pid is stored before the wait below, so that stop_mailer can still end the daemon if
    // that wait throws.
    daemon_ = start({binkd_program().string(), "-s", "-q", (mailer() / "binkd.cfg").string()},
                    (mailer() / "daemon.out").string(), (mailer() / "daemon.out").string());
    const std::string listening = "listen on 127.0.0.1:" + std::to_string(port_);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (read_file(mailer() / "binkd.log").find(listening) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= give_up)
            throw std::runtime_error("binkd of " + address_ + " does not listen: " + read_file(mailer() / "binkd.log"));
        std::this_thread::sleep_for(10ms);
    }
}

void MailerBoard::stop_mailer()
{
    // This guard matters: kill with a pid of -1 would signal every process the user may signal,
    // and 0 the whole process group.
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    // wait_for has collected the child either way, so the pid can be forgotten. The failure is
    // recorded without throwing, since the destructor comes through here too.
    if (wait_for(daemon_, 5s) < 0) ADD_FAILURE() << "binkd of " << address_ << " did not stop on SIGTERM";
    daemon_ = -1;
}

ProgramRun MailerBoard::poll(const MailerBoard& other) const
{
    return run_program({binkd_program().string(), "-p", "-q", "-P", other.address(), (mailer() / "binkd.cfg").string()},
                       30s);
}

std::string MailerBoard::settings_head(const std::string& league, const std::string& role) const
{
    // The outbound and inbound are the folders binkd.cfg names, which is how files pass between
    // the league commands and the mailer.
    return "# " + board_name_ + " in the league\n" + "league " + league + "\n" + "address " + address_ + "\n" +
           "board " + board_name_ + "\n" + "role " + role + "\n" + "outbound " + outbound().string() + "\n" +
           "inbound " + secure_inbound().string() + "\n" + "colour-bulletin league.ans\n" +
           "plain-bulletin league.txt\n";
}

void MailerBoard::member_of(const std::string& league, const MailerBoard& hub)
{
    door_.write("league.cfg", settings_head(league, "member") + "hub " + hub.address() + "\n");
}

void MailerBoard::hub_of(const std::string& league, const std::vector<const MailerBoard*>& members)
{
    std::string text = settings_head(league, "hub");
    for (const MailerBoard* member : members) text += "member " + member->address() + "\n";
    door_.write("league.cfg", text);
}

ProgramRun MailerBoard::league(const std::vector<std::string>& words) const
{
    std::vector<std::string> command{built_program("pegola-sysop").string(), "--folder", door_.path().string(),
                                     "league"};
    command.insert(command.end(), words.begin(), words.end());
    return run_program(command);
}

void MailerBoard::players(const std::vector<std::pair<std::string, std::string>>& players) const
{
    // The first record has an empty name and account and carries today's date; it is written even
    // when there are no players.
    std::string file = quoted("", today(), "");
    for (const auto& [name, account] : players) file += quoted(name, today(), account);
    door_.write("PEGOLA.dat", file);
}

void MailerBoard::visit(const std::string& caller)
{
    // The drop file has to be there before the next line starts the door, which learns its caller
    // from it.
    door_.write("Door.sys", door_sys(caller, 60, 1));
    DoorSession door(door_, StartOptions{{(door_.path() / "Pegola.cfg").string()}});
    reach_menu(door);
    door.caller_types("4");
    EXPECT_EQ(door.wait_for_exit(), 0) << door.describe();
}

void MailerBoard::attach_by_hand(const MailerBoard& to, const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path folder = mailer() / "by-hand";
    std::filesystem::create_directories(folder);
    // The content is complete before the flow file mentions it, as a running binkd may pick the
    // entry up at once. The leading ^ in that entry asks the mailer to delete the file once it is
    // sent.
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
    append_file(outbound() / (hex_node(to.address()) + ".flo"), "^" + (folder / name).string() + "\r\n");
}

// A folder that cannot be opened gives the end iterator at once, hence an empty list. Directory
// order is unspecified, so the names are sorted to let tests compare them. Entries are not
// filtered: a sub-folder is listed too.
std::vector<std::string> MailerBoard::names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(folder, ignored); it != std::filesystem::directory_iterator();
         it.increment(ignored))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace pegola::e2e
