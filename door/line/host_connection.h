// A connection the door makes to its BBS, for a host that listens on a port of its own and wants the door
// to connect back to it instead of handing over a descriptor.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace pegola::line {

// The connected socket (closed on exec), or one line naming the address and the error.
using HostConnection = core::Expected<int, std::string>;

// What may end the wait for a connection before its patience has run out: when one of wake_handles is
// readable (a hang-up's pipe, the sysop's keyboard) or a signal interrupts the wait, give_up is asked, and
// a reason it gives ends the wait at once with that reason.
struct ConnectWait {
    std::vector<int> wake_handles{};
    std::function<std::string()> give_up{};
};

// HOST:PORT taken apart: the host as the resolver takes it (an IPv6 address without its brackets) and the
// port's digits, 1 to 65535.
struct HostAddress {
    std::string host;
    std::string port;
};
// The address, or one line saying why it is none: a name, an IPv4 address, or an IPv6 address in brackets
// ([::1]:2323), no blank or control byte in it, a colon and a port of 1 to 65535.
core::Expected<HostAddress, std::string> host_address_of(std::string_view address);

// address is HOST:PORT as host_address_of reads it. Each address the name resolves to is tried in turn, each
// for at most patience.
HostConnection connect_to_host(std::string_view address, std::chrono::milliseconds patience,
                               const ConnectWait& wait = {});

} // namespace pegola::line
