// Every drop-file layout on any file: the first byte picks the layout, the rest is the file the BBS wrote.
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "door/base/run_time_failure.h"
#include "door/control/drop_file.h"
#include "tests/fuzz/fuzz_files.h"

using namespace pegola;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static constexpr std::array<const char*, 6> layouts{"WILDCAT", "QBBS", "SPITFIRE", "GAP", "PCB", "OTHER"};
    const char* layout = layouts[data[0] % layouts.size()];
    // Half the time the BBS wrote the name in capitals and the configuration gives it in small letters.
    const bool other_case = data[0] / layouts.size() % 2 == 1;
    const auto& folder = fuzz::scratch_folder();
    std::error_code ignored;
    std::filesystem::remove(folder / "drop.sys", ignored);
    std::filesystem::remove(folder / "DROP.SYS", ignored);
    fuzz::put_file(folder / (other_case ? "DROP.SYS" : "drop.sys"), fuzz::bytes_of(data + 1, size - 1));
    try {
        const control::DropFile drop = control::read_drop_file(layout, folder / "drop.sys");
        if (drop.local_caller) {
            fuzz::require(drop.port_text == "0" && drop.link_label == "Local", "a local caller on a port");
        } else {
            fuzz::require(drop.link_label == "Current", "a remote caller without the current link");
        }
    } catch (const RunTimeFailure& failure) {
        // Only a PCBoard record has a length it can fall short of.
        fuzz::require(failure.code() == failure::input_past_end && layout == std::string_view("PCB"),
                      "a drop file failed other than as a short PCBoard record");
    }
    return 0;
}
