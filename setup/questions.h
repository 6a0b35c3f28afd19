// The questions the sysop answers: the BBS type menu and the eight configuration questions.
#pragma once

#include "setup/console.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pegola::setup {

// The BBS packages of the type menu, in menu order.
enum class BoardType { wildcat, spitfire, gap, pcb, qbbs };

// The eight configuration answers exactly as typed, in the order of the configuration file's lines:
// BBS name, first name, last name, drop-file path, colour bulletin, mono bulletin, plays per game, U or O.
using Configuration = std::array<std::string, 8>;

// The package a menu answer picks: exactly "1" to "5", nothing else.
std::optional<BoardType> board_type_of_answer(std::string_view answer);

// Shows the type menu until one of its choices is typed; nullopt once the input has ended.
std::optional<BoardType> ask_board_type(Console& console);

// Shows the configuration screen and asks its eight questions; nullopt once the input has ended.
std::optional<Configuration> ask_configuration(Console& console);

} // namespace pegola::setup
