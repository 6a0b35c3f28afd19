#include "door/terminal/instructions.h"

#include "door/base/text_file.h"
#include "door/line/line.h"
#include "door/terminal/input.h"
#include "door/terminal/local_console.h"
#include "door/terminal/output.h"

namespace pegola::terminal {

void show_instructions(Door& door)
{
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
    // The carrier is not watched while the file goes out; the prompt's output notices a loss.
    if (s.on_line()) door.line.line_send(bytes);

    write_at(door, 23, 25, Colour::red, "<PRESS ANY KEY TO CONTINUE>");
    read_input(door);
}

} // namespace pegola::terminal
