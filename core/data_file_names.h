// The names of the files the door and the setup program keep in the door's folder, as they write them.
// Both find them whatever their letter case.
#pragma once

namespace pegola::core {

constexpr const char* player_file_name = "PEGOLA.dat";
constexpr const char* champion_file_name = "champion.txt";
constexpr const char* error_log_name = "PEGOLA.Err";
constexpr const char* data_lock_name = "PEGOLA.lck";
constexpr const char* configuration_file_name = "Pegola.cfg";
constexpr const char* board_type_file_name = "board.txt";
constexpr const char* instructions_file_name = "PEGOLA.HLP";

} // namespace pegola::core
