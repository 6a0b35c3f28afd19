// The door state: every value the routines of one visit read and write, under its own name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/base/board.h"
#include "door/base/player_table.h"

namespace pegola {

constexpr const char* game_title = "PEGOLA";
constexpr const char* version_text = "Version # 1.2";
constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr const char* crlf = "\r\n";

// Why a visit ended, read by the exit path; the numbers are the reasons' codes.
enum class ExitReason : std::int16_t {
    failure = 0,
    no_room = 1,
    once_a_day = 2,
    menu_return = 3,
    declined_ansi = 4,
    game_over = 6,
    inactivity = 7,
    carrier_lost = 8,
    time_limit = 9,
    sysop_key = 10,
};

// Whether the exit path saves the caller's record, the player file, the champion and the bulletins.
constexpr bool reason_saves(ExitReason reason)
{
    switch (reason) {
    case ExitReason::failure:
    case ExitReason::no_room:
    case ExitReason::once_a_day:
    case ExitReason::sysop_key: return false;
    case ExitReason::menu_return:
    case ExitReason::declined_ansi:
    case ExitReason::game_over:
    case ExitReason::inactivity:
    case ExitReason::carrier_lost:
    case ExitReason::time_limit: return true;
    }
    return false;
}

// The caller's terminal as the drop file or the ANSI question says. A Wildcat drop file may hold a word
// that names neither, which leaves the output sequences as they were.
enum class GraphicsMode { neither, colour, mono };

// A drop file's word for the terminal: "COLOR" or "MONO", exactly; anything else names neither.
constexpr GraphicsMode graphics_mode_from(std::string_view word)
{
    if (word == "COLOR") return GraphicsMode::colour;
    if (word == "MONO") return GraphicsMode::mono;
    return GraphicsMode::neither;
}

// How the door was started. LOCAL on the command line is the sysop's own game, on the local defaults with no
// board behind it; a configuration file means a board started it, for a caller on a line unless the drop file
// puts the caller at the console. Fixed at start-up.
enum class StartedAs { local, local_caller, line };

// Whether the caller's line still carries the call. Lost once, it stays lost for the rest of the visit: the
// closing screens go to the console only and the line is not closed a second time.
enum class Carrier { present, lost };

// The colour routines, in the order of their sequences in DoorState::colour_sequences.
enum class Colour { blue, white_on_blue, black_on_blue, cyan, red, red_on_blue, magenta, yellow, white };
constexpr std::size_t colour_count = 9;

struct DoorState {
    // Start-up
    StartedAs started_as = StartedAs::line;
    Carrier carrier = Carrier::present;
    std::string bbs_name;
    std::string sysop_first_name;
    std::string sysop_last_name;
    std::string drop_file_path;
    std::string color_bulletin_path;
    std::string mono_bulletin_path;
    std::string plays_per_game;
    std::string games_per_day;
    std::string bbs_type;
    std::string caller_name;
    // The caller's name as the drop file gave it, before it was taken into code page 437: the bytes an older
    // door may have saved the record under. Empty in local mode.
    std::string caller_name_as_given;
    std::int16_t minutes_left = 0;
    GraphicsMode graphics_mode = GraphicsMode::neither;
    std::string port_text;
    std::uint16_t port_number = 0; // 1..4 a COM port, 0 none, any other a UART base address up to &HFFFF
    std::int16_t port_irq = 0;
    std::int16_t use_fossil = 0;
    std::string link_label;
    // The caller answered the RIP probe.
    bool rip_mode = false;
    ExitReason exit_reason = ExitReason::failure;
    // Copies of the all-time record taken at start-up, for the statistics screen.
    std::string all_time_name_copy;
    std::string all_time_account_copy;

    // Output
    std::string out_text;
    std::int16_t out_row = 0;
    std::int16_t out_col = 0;
    std::string pending_colour;
    std::string ansi_lead;
    std::array<std::string, colour_count> colour_sequences{};
    std::string clear_sequence;

    // Input
    std::string input_text;
    // Set only while the game awaits a key, whose echo the game draws itself.
    bool echo_off = false;

    // Time limit
    std::int16_t last_warning = 0;

    // Records
    PlayerTable table;
    CurrentPlayer current;
    // The name the current player's record was saved under by an older door, when it was found by that and
    // not by the name's own form: the save replaces that record, and so renames it. Empty otherwise.
    std::string current_former_name;
    PlayerRecord all_time;
    bool player_file_read = false;

    // Game
    std::int16_t plays_left = 0;
    Board board;

    // Whether anything is sent to or read from the caller's line: a caller on a line whose carrier holds.
    bool on_line() const { return started_as == StartedAs::line && carrier == Carrier::present; }
};

} // namespace pegola
