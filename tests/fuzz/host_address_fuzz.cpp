// --connect's HOST:PORT on any bytes: taken apart, the host and the port give back the address as it was
// written (the brackets of an IPv6 address apart), with a port of 1 to 65535 and no byte in the host that
// would end or change what the resolver is asked; refused, the reason is one plain line.
#include <cstdint>
#include <string>

#include "door/line/host_connection.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string address(fuzz::bytes_of(data, size));
    const auto read = line::host_address_of(address);
    if (!read) {
        fuzz::require(!read.error().empty(), "a refusal without a reason");
        for (char c : read.error())
            fuzz::require(static_cast<unsigned char>(c) >= 32 && c != 127, "a refusal that is not one plain line");
        return 0;
    }
    const line::HostAddress& parts = *read;
    fuzz::require(!parts.host.empty(), "an empty host");
    for (char c : parts.host)
        fuzz::require(static_cast<unsigned char>(c) > ' ' && c != 127, "a blank or control byte in the host");
    fuzz::require(!parts.port.empty() && parts.port.size() <= 5 &&
                      parts.port.find_first_not_of("0123456789") == std::string::npos,
                  "a port that is not digits");
    const unsigned long port = std::stoul(parts.port);
    fuzz::require(port >= 1 && port <= 65535, "a port outside 1 to 65535");
    const bool bracketed = parts.host.find(':') != std::string::npos || address.front() == '[';
    const std::string written = (bracketed ? "[" + parts.host + "]" : parts.host) + ":" + parts.port;
    fuzz::require(written == address, "the parts do not give the address back");
    return 0;
}
