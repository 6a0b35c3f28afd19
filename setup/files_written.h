// The files the setup program leaves in the working folder, byte for byte.
#pragma once

#include "core/data_file_names.h"
#include "core/expected.h"
#include "setup/failure.h"
#include "setup/questions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pegola::setup {

inline constexpr const char* board_file_name = core::board_type_file_name;
using core::champion_file_name;
using core::configuration_file_name;
using core::player_file_name;

// The board type file's one line; nullopt for WILDCAT, which the door takes when the file is missing.
std::optional<std::string> board_file_text(BoardType board);

// The eight answers, each as typed and ended by CR LF.
std::string configuration_file_text(const Configuration& answers);

// A player file with only its header: no champion yet, the month stamp today (MM-DD-YYYY).
std::string first_player_file_text(std::string_view today);

// A champion file whose one record is empty.
std::string first_champion_file_text();

// Today's local date as MM-DD-YYYY.
std::string today_text();

// Creates the player and champion files the door needs, where neither name exists in any letter case;
// the names created, in that order.
core::Expected<std::vector<std::string>, FileError> create_first_data_files(std::string_view today);

// The line that says which data files were created; empty when none were.
std::string created_files_line(const std::vector<std::string>& created);

} // namespace pegola::setup
