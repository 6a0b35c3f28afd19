// The visit's console served to the sysop's tool, from the moment the node is known.
#pragma once

#include <string>

#include "door/base/door.h"

namespace pegola::control {

// Serves the console as the drop file's node (the process id, as "pid" and its digits, when the drop file
// carries none that can name a file); a console that cannot be served is said, and the visit goes on.
void serve_console(Door& door, const std::string& drop_file_node);

} // namespace pegola::control
