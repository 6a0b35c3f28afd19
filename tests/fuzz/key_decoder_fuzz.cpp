// The local keyboard's decoder on any byte stream, driven as the host terminal drives it: bytes come
// in chunks (the first input byte sets their size), a partial key waits for the next chunk, and at the
// end the timeout passes. Every decision must be a well-formed key that consumes bytes, and the keys
// must not depend on how the bytes were cut into chunks.
#include <cstdint>
#include <string>

#include "door/terminal/key_decoder.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;
using terminal::InputTimeout;
using terminal::KeyDecode;
using terminal::KeyDecodeKind;

namespace {

void check_well_formed(const KeyDecode& decoded, std::size_t available, InputTimeout timeout)
{
    if (decoded.kind == KeyDecodeKind::partial) {
        fuzz::require(timeout == InputTimeout::not_yet, "a partial key after the timeout");
        fuzz::require(decoded.consumed == 0 && decoded.key.empty(), "a partial key that consumed bytes");
        return;
    }
    fuzz::require(decoded.consumed >= 1 && decoded.consumed <= available, "a decision consumed no bytes or too many");
    if (decoded.kind == KeyDecodeKind::unknown) {
        fuzz::require(decoded.key.empty(), "an unknown sequence with a key");
        return;
    }
    const std::string& key = decoded.key;
    const bool one_byte = key.size() == 1 && key[0] != '\0';
    const bool two_bytes = key.size() == 2 && key[0] == '\0' && key[1] != '\0';
    fuzz::require(one_byte || two_bytes, "a door key that is neither a byte nor byte 0 and a scan code");
}

std::string decode_stream(std::string_view stream, std::size_t chunk)
{
    std::string pending;
    std::string keys;
    auto drain = [&](InputTimeout timeout) {
        std::size_t at = 0;
        while (at < pending.size()) {
            const std::string_view rest = std::string_view(pending).substr(at);
            const KeyDecode decoded = terminal::decode_key(rest, timeout);
            check_well_formed(decoded, rest.size(), timeout);
            if (decoded.kind == KeyDecodeKind::partial) break;
            keys += decoded.key;
            at += decoded.consumed;
        }
        pending.erase(0, at);
        fuzz::require(pending.size() <= 32, "more bytes held back than any key is long");
    };
    while (!stream.empty()) {
        const std::size_t length = std::min(chunk, stream.size());
        pending += stream.substr(0, length);
        stream.remove_prefix(length);
        drain(InputTimeout::not_yet);
    }
    drain(InputTimeout::passed);
    fuzz::require(pending.empty(), "bytes left over after the timeout");
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 16;
    const std::string_view stream = fuzz::bytes_of(data + 1, size - 1);
    const std::string whole = decode_stream(stream, stream.size() + 1);
    fuzz::require(decode_stream(stream, chunk) == whole, "the keys changed with the way the bytes arrived");
    return 0;
}
