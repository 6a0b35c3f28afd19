// The sysop's F10 key.
#pragma once

#include "door/base/door.h"

namespace pegola::terminal {

// F10: sends the caller back to the BBS at once (exit reason 10); nothing is saved.
[[noreturn]] void sysop_key(Door& door);

} // namespace pegola::terminal
