#include "door/control/known_hosts.h"

#include "door/base/capitals.h"

namespace pegola::control {

namespace {

struct KnownHost {
    // DOOR32.SYS line 4 begins with it, letter case aside; empty for a rule of every host.
    std::string_view name;
    // The comm type and handle the rule is for.
    CommType comm_type;
    std::string_view handle; // empty: any
    bool socket_is_plain_bytes;
    bool no_handle_is_standard_streams;
    bool local_handle_may_be_socket;
    std::string_view note;
};

// Synchronet makes a loopback "passthru" connection per caller and hands the door one end: it speaks
// telnet to the caller itself, takes the protocol (and the NUL of CR NUL) out of what the caller types
// and escapes 0xFF on the way out, so the door's own offers would reach the caller as text. A board that
// runs a door on a pty of its own (ENiGMA 0.5, for every native door) writes comm type 2 with handle -1.
// WWIV on Linux, in its default exec mode, writes comm type 0 with the caller's live socket as the handle and
// leaves descriptors 0 to 2 on wwivd's own terminal; the client's telnet options were agreed at login.
constexpr KnownHost known_hosts[] = {
    {"Synchronet", CommType::telnet, "", true, false, false,
     "DOOR32.SYS names Synchronet, whose socket carries plain bytes: telnet off (--telnet turns it on)"},
    {"", CommType::telnet, "-1", false, true, false,
     "DOOR32.SYS comm type 2 with handle -1 names no descriptor: the caller is taken to be on standard "
     "input and output, as with --stdio"},
    {"WWIV", CommType::local, "", false, false, true,
     "DOOR32.SYS names WWIV, whose comm type 0 hands over the caller's socket: served as a socket, telnet on "
     "(--no-telnet turns it off)"},
};

// Hosts whose DOOR32.SYS line 9 is the time left in seconds (WWIV writes 480 for 8 minutes).
constexpr std::string_view hosts_counting_seconds[] = {"WWIV"};
// Hosts that hand over the caller's telnet connection itself, its options agreed at login: by handle, or on
// standard input and output (WWIV's STDIO mode with the socket redirected, --stdio --telnet).
constexpr std::string_view hosts_agreeing_telnet[] = {"WWIV"};

bool names(std::string_view software, std::string_view name)
{
    return software.size() >= name.size() && same_ignoring_case(software.substr(0, name.size()), name);
}

} // namespace

HostRules rules_for(const DropFile& drop)
{
    HostRules rules;
    if (!drop.door32) return rules;
    for (const KnownHost& host : known_hosts) {
        if (!names(drop.bbs_software, host.name) || drop.comm_type != host.comm_type) continue;
        if (!host.handle.empty() && drop.handle_text != host.handle) continue;
        rules.socket_is_plain_bytes |= host.socket_is_plain_bytes;
        rules.no_handle_is_standard_streams |= host.no_handle_is_standard_streams;
        rules.local_handle_may_be_socket |= host.local_handle_may_be_socket;
        if (!rules.note.empty()) rules.note += "; ";
        rules.note += host.note;
    }
    rules.time_left_in_seconds = time_left_in_seconds(drop.bbs_software);
    return rules;
}

bool time_left_in_seconds(std::string_view bbs_software)
{
    for (std::string_view host : hosts_counting_seconds)
        if (names(bbs_software, host)) return true;
    return false;
}

bool telnet_agreed_at_login(std::string_view bbs_software)
{
    for (std::string_view host : hosts_agreeing_telnet)
        if (names(bbs_software, host)) return true;
    return false;
}

} // namespace pegola::control
