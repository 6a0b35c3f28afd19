// Every drop-file layout on any file: the first byte picks the layout (or the name DOOR32.SYS, which
// overrides it), the rest is the file the BBS wrote.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "door/base/run_time_failure.h"
#include "door/control/drop_file.h"
#include "door/line/code_page_437.h"
#include "door/records/player_name.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static constexpr std::array<const char*, 6> layouts{"WILDCAT", "QBBS", "SPITFIRE", "GAP", "PCB", "OTHER"};
    const char* layout = layouts[data[0] % layouts.size()];
    // Half the time the BBS wrote the name in capitals and the configuration gives it in small letters.
    const bool other_case = data[0] / layouts.size() % 2 == 1;
    const bool door32 = data[0] / (2 * layouts.size()) % 2 == 1;
    const std::string name = door32 ? "door32.sys" : "drop.sys";
    const auto& folder = fuzz::scratch_folder();
    std::error_code ignored;
    for (const char* old : {"drop.sys", "DROP.SYS", "door32.sys", "DOOR32.SYS"})
        std::filesystem::remove(folder / old, ignored);
    fuzz::put_file(folder / (other_case ? (door32 ? "DOOR32.SYS" : "DROP.SYS") : name),
                   fuzz::bytes_of(data + 1, size - 1));
    try {
        const control::DropFile drop = control::read_drop_file(layout, folder / name);
        fuzz::require(drop.door32 == door32, "the DOOR32.SYS layout chosen other than by the file's name");
        if (drop.handle) fuzz::require(*drop.handle >= 0, "a negative descriptor");
        // A name in UTF-8 would read as a record an older door saved, and one of its former forms as its own.
        fuzz::require(!line::utf8_beyond_ascii(drop.caller_name), "a caller's name that is UTF-8 beyond ASCII");
        for (const std::string& former : records::former_forms(drop.caller_name_as_given))
            fuzz::require(former != drop.caller_name, "a former form that is the name's own");
        if (drop.local_caller) {
            fuzz::require(drop.port_text == "0" && drop.link_label == "Local", "a local caller on a port");
        } else {
            fuzz::require(drop.link_label == "Current", "a remote caller without the current link");
        }
    } catch (const RunTimeFailure& failure) {
        // Only a PCBoard record and DOOR32.SYS's eleven lines have a length they can fall short of.
        fuzz::require(failure.code() == failure::input_past_end && (door32 || layout == std::string_view("PCB")),
                      "a drop file failed other than as a short PCBoard record or DOOR32.SYS");
    }
    return 0;
}
