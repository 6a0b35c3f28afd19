// The sysop's two-row status bar at the bottom of the local console.
#pragma once

#include "door/base/door.h"

namespace pegola::terminal {

// Draws the whole bar (caller, title, link, minutes, the F10 hint); the caller sees a cleared screen.
void draw_status_line(Door& door);
// Rewrites the bar's minutes field; the cursor and the colour under it are kept.
void show_minutes_left(Door& door);

} // namespace pegola::terminal
