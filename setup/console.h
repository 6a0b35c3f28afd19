// The sysop's screen and keyboard: text in colour, cleared screens, answers typed on their own lines.
#pragma once

#include "setup/answer_reader.h"

#include <optional>
#include <string>
#include <string_view>

namespace pegola::setup {

// The 16-colour text palette entries the setup program uses.
enum class Colour { cyan, magenta, yellow, bright_white };

// Whether colour and screen control reach the output, or only the plain text does.
enum class Decoration { ansi, none };

class Console {
public:
    // Decorates the output when out_fd is a terminal.
    Console(int in_fd, int out_fd);

    // Clears the screen and homes the cursor.
    void clear_screen();
    // Text after this is drawn in the colour.
    void colour(Colour colour);
    // Text at the cursor, without a line break.
    void text(std::string_view text);
    // Text at the cursor followed by a line break.
    void line(std::string_view text);

    // Shows what is pending, then reads one answer; nullopt once the input has ended.
    std::optional<std::string> answer();
    // Shows what is pending and returns the terminal to its own colours.
    void finish();
    // Finishes the screen, then writes a line to standard error, starting on a fresh line.
    void report(std::string_view text);

private:
    // Writes the pending output in one go.
    void show();

    int out_fd_;
    Decoration decoration_;
    AnswerReader reader_;
    std::string pending_;
    // False while the cursor stands after a prompt that no answer has ended yet.
    bool at_line_start_ = true;
};

} // namespace pegola::setup
