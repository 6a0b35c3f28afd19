// The BinkleyTerm-style outbound (BSO) that the board's mailer sends from: a file attached for an
// address is a line in that address's flow file, written while holding the address's .bsy file, as
// every program that writes a BSO outbound does.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/expected.h"
#include "core/ftn_address.h"

namespace pegola::sysop {

using core::FtnAddress;

// The normal-flavour flow file of an address: NNNNnnnn.flo (net and node in hex) in the outbound of
// home_zone, outbound.ZZZ beside it for another zone, and NNNNnnnn.pnt/0000PPPP.flo for a point.
std::filesystem::path flow_file_path(const std::filesystem::path& outbound, std::uint16_t home_zone,
                                     const FtnAddress& address);

// The address's busy file beside its flow file: NNNNnnnn.bsy.
std::filesystem::path busy_file_path(const std::filesystem::path& flow_file);

// Appends "^file" to the address's flow file (the mailer deletes the file once sent), holding the
// address's .bsy while it does; a .bsy another program holds is waited for up to patience. Else one
// line saying what failed; the flow file is never left torn.
core::Expected<void, std::string> attach_file(const std::filesystem::path& outbound, std::uint16_t home_zone,
                                              const FtnAddress& address, const std::filesystem::path& file,
                                              std::chrono::milliseconds patience = std::chrono::seconds(20));

} // namespace pegola::sysop
