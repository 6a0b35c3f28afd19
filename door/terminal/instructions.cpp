#include "door/terminal/instructions.h"

#include "door/base/stage_change.h"
#include "door/base/text_file.h"
#include "door/terminal/events.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"

namespace pegola::terminal {

namespace {

// Small enough that a cut comes soon after the key even on a slow line, large enough to cost nothing.
constexpr std::size_t instructions_piece = 512;

} // namespace

void show_instructions(Door& door)
{
    StageWhileShown stage(door, VisitStage::instructions);
    auto& s = door.state;
    s.out_row = 0;
    print_red(door);
    clear_screen(door);
    door.console.clear_text_area();

    auto path = find_file_any_case(door.work_dir, instructions_file_name);
    std::string bytes = read_whole_file(path ? *path : door.file(instructions_file_name));
    // Byte 26 is the end-of-file mark of DOS text files: nothing after it is shown.
    if (auto end = bytes.find('\x1a'); end != std::string::npos) bytes.resize(end);

    door.console.write_raw(bytes);
    // The carrier is not watched while the file goes out; the prompt's output notices a loss. The file goes
    // in pieces with the sysop's key taken between them, so that F10 cuts a long file short.
    for (std::size_t from = 0; s.on_line() && from < bytes.size(); from += instructions_piece) {
        send_to_caller(door, std::string_view(bytes).substr(from, instructions_piece));
        poll_events(door, Tick::held);
    }

    write_at(door, 23, 25, Colour::red, "<PRESS ANY KEY TO CONTINUE>");
    read_input(door);
}

} // namespace pegola::terminal
