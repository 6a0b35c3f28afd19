// A DOOR32.SYS of any bytes, its name in any letter case, whatever BOARD.TXT says the board is: it is read
// with its own layout, a short file is the one failure, and what it gives holds together.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "door/base/run_time_failure.h"
#include "door/control/drop_file.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;

namespace {

// Empty text counts as no number, and so does a sign or a blank, so std::stoll below is given at
// least one digit and nothing else.
bool all_digits(const std::string& text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static constexpr std::array<const char*, 6> layouts{"WILDCAT", "QBBS", "SPITFIRE", "GAP", "PCB", "OTHER"};
    static constexpr std::array<const char*, 3> names{"door32.sys", "DOOR32.SYS", "Door32.Sys"};
    const char* layout = layouts[data[0] % layouts.size()];
    // Dividing by the six layouts first makes the spelling independent of the layout: byte 13
    // gives 13 % 6 = 1, QBBS, and 13 / 6 % 3 = 2, Door32.Sys.
    const char* name = names[data[0] / layouts.size() % names.size()];
    const auto& folder = fuzz::scratch_folder();
    std::error_code ignored;
    // The folder outlives one input, so a spelling left by an earlier one could be read in place
    // of this input's file.
    for (const char* other : names) std::filesystem::remove(folder / other, ignored);
    fuzz::put_file(folder / name, fuzz::bytes_of(data + 1, size - 1));
    try {
        // The configuration may give the name in another case than the BBS wrote it.
        const control::DropFile drop = control::read_drop_file(layout, folder / "door32.sys");
        fuzz::require(drop.door32, "a DOOR32.SYS not read with its own layout");
        fuzz::require(drop.caller_name.find_first_of("\r\n") == std::string::npos, "a caller's name with a line end");
        fuzz::require(drop.caller_name.empty() || (drop.caller_name.front() != ' ' && drop.caller_name.back() != ' '),
                      "a caller's name with blanks at its ends");
        if (drop.handle) {
            fuzz::require(all_digits(drop.handle_text) && *drop.handle >= 0 &&
                              std::stoll(drop.handle_text) == static_cast<long long>(*drop.handle),
                          "a handle that is not its line's number");
        } else {
            // Digits may go without a handle only when longer than ten characters or above
            // 2147483647: "2147483648" passes by value, "00000000007" by length alone. The length
            // test comes first because std::stoll throws on a number too big for long long, which
            // ten digits cannot reach.
            fuzz::require(!all_digits(drop.handle_text) || drop.handle_text.size() > 10 ||
                              std::stoll(drop.handle_text) > 2147483647LL,
                          "a handle's number that was not taken");
        }
        const bool known = drop.comm_type_text == "0" || drop.comm_type_text == "1" || drop.comm_type_text == "2";
        // Checked in both directions: "1" must give a known type, while "3", "01" or an empty text
        // must give unknown.
        fuzz::require(known == (drop.comm_type != control::CommType::unknown), "a comm type misread");
        fuzz::require(drop.local_caller == (drop.comm_type == control::CommType::local),
                      "a local caller who is not comm type 0");
        fuzz::require(drop.local_caller ? drop.link_label == "Local" : drop.link_label == "Current",
                      "a link label that does not fit the caller");
        fuzz::require(!drop.rip || drop.graphics_mode == GraphicsMode::colour, "RIP without colour");
    } catch (const RunTimeFailure& failure) {
        // A broken property above aborts instead of throwing, so this handler cannot swallow it;
        // an exception of another type escapes and stops the run.
        fuzz::require(failure.code() == failure::input_past_end, "a DOOR32.SYS failed other than as a short file");
    }
    return 0;
}
