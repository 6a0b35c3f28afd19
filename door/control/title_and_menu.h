// The title screen, the ANSI question and the main menu: every caller's way to the game.
#pragma once

#include "door/base/door.h"

namespace pegola::control {

// The title screen in colour or mono form, depending on graphics_mode.
void show_title_screen(Door& door);
// Offers ANSI colour; "Y" turns it on and shows the colour title again, anything else leaves (exit reason 4).
void ask_for_ansi(Door& door);
// The hub of the visit; never returns (the game, or choice 4, ends the visit).
[[noreturn]] void main_menu(Door& door);

// After start-up: the title screen, the ANSI question, admission and the main menu.
[[noreturn]] void run_visit_screens(Door& door);

} // namespace pegola::control
