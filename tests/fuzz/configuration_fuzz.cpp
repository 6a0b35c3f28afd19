// The configuration file, BOARD.TXT and the port files on any bytes: the first byte picks the file.
// A file too short for its reader is a run-time failure; nothing else may go wrong.
#include <cstdint>
#include <filesystem>

#include "door/base/run_time_failure.h"
#include "door/control/configuration.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/fake_host.h"

using namespace pegola;

namespace {

bool has_small_letter(std::string_view text)
{
    for (char c : text)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // One host for the whole run: its folder is made once, not once per input.
    static testing::FakeHost host;
    Door& door = host.door;
    door.state = DoorState{};
    const std::string_view bytes = fuzz::bytes_of(data + 1, size - 1);
    const int choice = data[0] % 5;
    std::error_code ignored;
    for (const char* name : {"BOARD.TXT", "board.txt", "PORT3.TXT", "port4.txt"})
        std::filesystem::remove(host.folder / name, ignored);

    try {
        switch (choice) {
        case 0:
            fuzz::put_file(host.folder / "Pegola.cfg", bytes);
            control::read_configuration_file(door, "Pegola.cfg");
            break;
        case 1:
        case 2:
            // The board type file in the case the setup program writes it, or as a sysop might.
            fuzz::put_file(host.folder / (choice == 1 ? "BOARD.TXT" : "board.txt"), bytes);
            control::read_board_type_file(door);
            fuzz::require(!has_small_letter(door.state.bbs_type), "a board type with small letters");
            break;
        case 3:
            fuzz::put_file(host.folder / "PORT3.TXT", bytes);
            control::apply_port_override_file(door, "PORT3.TXT");
            break;
        default:
            fuzz::put_file(host.folder / "port4.txt", bytes);
            control::apply_port_override_file(door, "PORT4.TXT");
            break;
        }
    } catch (const RunTimeFailure& failure) {
        const bool port_file = choice >= 3;
        fuzz::require(failure.code() == failure::input_past_end || (port_file && failure.code() == failure::overflow),
                      "a configuration file failed other than as too short (or a port number out of range)");
    }
    return 0;
}
