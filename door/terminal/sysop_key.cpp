/*
 * Ends the visit at the sysop's request: draws a closing screen on the local console and, when on
 * line, the caller's, then leaves through end_visit.
 */
#include "door/terminal/sysop_key.h"

#include <string>

#include "door/terminal/events.h"
#include "door/terminal/output.h"

namespace pegola::terminal {

void sysop_key(Door& door)
{
    auto& s = door.state;
    begin_ending(door);
    // Also sets out_row to 0, so each write_in below continues at the cursor instead of jumping to
    // an earlier position.
    start_new_screen(door);
    end_line(door);
    end_line(door);
    write_in(door, Colour::red, "Sysop has requested that you return to ");
    write_in(door, Colour::yellow, s.bbs_name);
    end_line(door);
    end_line(door);
    end_line(door);
    write_in(door, Colour::cyan, std::string(15, ' ') + "Closing the ");
    write_in(door, Colour::cyan, "Door and Returning to ");
    write_in(door, Colour::white, s.bbs_name);
    end_line(door);
    write_in(door, Colour::magenta, std::string(20, ' ') + "Please Wait...");
    end_line(door);
    // The empty text prints nothing but still switches the colour to yellow.
    write_in(door, Colour::yellow, "");
    end_line(door);
    // Must not return, since sysop_key is declared noreturn.
    end_visit(door, ExitReason::sysop_key);
}

} // namespace pegola::terminal
