// A board of a league for the end-to-end tests: a door folder set up by the real setup program, with a
// real binkd of its own listening on a free port of 127.0.0.1, its BSO outbound and its two inbounds.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/e2e/door_session.h"

namespace pegola::e2e {

// What a program said and how it ended.
struct ProgramRun {
    int status = -1; // the exit status; -1 when it did not end in time (it is then killed)
    std::string out;
    std::string err;
};

// Runs a program with its arguments, standard input /dev/null, and waits for it up to patience.
ProgramRun run_program(const std::vector<std::string>& command, std::chrono::milliseconds patience = 60s);

// binkd as installed (the PATH, then /usr/sbin); empty when there is none.
std::filesystem::path binkd_program();

class MailerBoard {
public:
    MailerBoard(std::string address, std::string board_name);
    ~MailerBoard(); // stops its binkd by its pid
    MailerBoard(const MailerBoard&) = delete;
    MailerBoard& operator=(const MailerBoard&) = delete;

    // A link in binkd's node list: the other board's address and port, with a session password ("-" for none).
    void link(const MailerBoard& other, const std::string& password);
    // Writes binkd.cfg and starts binkd as this board's daemon (server only), waiting until it listens.
    void start_mailer();
    void stop_mailer();
    // One poll of the other board with this board's config, as the README's recipe has it: binkd -p -P.
    ProgramRun poll(const MailerBoard& other) const;

    // The league settings for a member of hub, or a hub of members.
    void member_of(const std::string& league, const MailerBoard& hub);
    void hub_of(const std::string& league, const std::vector<const MailerBoard*>& members);
    // pegola-sysop --folder DOOR league WORDS...
    ProgramRun league(const std::vector<std::string>& words) const;

    // This month's player file with these players (name and account), as the door would have it.
    void players(const std::vector<std::pair<std::string, std::string>>& players) const;
    // A real visit of the door by a caller on COM1 who goes from the menu back to the BBS: the door saves.
    void visit(const std::string& caller);

    // Attaches a file in this board's outbound for another, as send does, but with any bytes: name is
    // the file's name as it arrives there.
    void attach_by_hand(const MailerBoard& to, const std::string& name, const std::string& bytes) const;

    const std::string& address() const { return address_; }
    int port() const { return port_; }
    const DoorFolder& door() const { return door_; }
    std::filesystem::path mailer() const { return door_.path() / "ftn"; }
    std::filesystem::path secure_inbound() const { return mailer() / "inbound"; }
    std::filesystem::path insecure_inbound() const { return mailer() / "inbound-insecure"; }
    std::filesystem::path outbound() const { return mailer() / "outbound"; }
    // The names of the files in a folder, sorted; none for a folder that is not there.
    static std::vector<std::string> names_in(const std::filesystem::path& folder);

private:
    std::string settings_head(const std::string& league, const std::string& role) const;

    DoorFolder door_;
    std::string address_;
    std::string board_name_;
    int port_ = 0;
    std::vector<std::string> node_lines_;
    pid_t daemon_ = -1;
};

} // namespace pegola::e2e
