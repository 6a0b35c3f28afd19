// A connection the door makes to its BBS, for a host that listens on a port of its own and wants the door
// to connect back to it instead of handing over a descriptor.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace pegola::line {

struct HostConnection {
    int fd = -1;         // the connected socket (closed on exec), or -1
    std::string problem; // when fd is -1: one line naming the address and the error
};

// address is HOST:PORT: a name, an IPv4 address, or an IPv6 address in brackets ([::1]:2323). Each address
// the name resolves to is tried in turn, each for at most patience.
HostConnection connect_to_host(std::string_view address, std::chrono::milliseconds patience);

} // namespace pegola::line
