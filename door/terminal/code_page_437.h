// Code page 437 for the sysop's terminal: the table lives with the caller's lines, which translate with it too.
#pragma once

#include "door/line/code_page_437.h"

namespace pegola::terminal {

using line::cp437_to_utf8;
using line::utf8_to_cp437;

} // namespace pegola::terminal
