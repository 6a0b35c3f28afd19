/*
 * Puts the setup questions on the console and hands the typed answers back to the caller.
 * ask_board_type repeats its menu until board_type_of_answer recognises a choice, while
 * ask_configuration goes through its screen once and fills a Configuration from slot 0 to slot 7.
 * Two question tables feed ask_each, and the drop-file path is asked separately between them. No
 * state is kept between calls, and when the console's input ends the answers typed so far are
 * dropped.
 */
#include "setup/questions.h"

#include <span>
#include <utility>

namespace pegola::setup {

// The whole text must match, so "01", "1 " and an empty answer give nullopt.
std::optional<BoardType> board_type_of_answer(std::string_view answer)
{
    if (answer == "1") return BoardType::wildcat;
    if (answer == "2") return BoardType::spitfire;
    if (answer == "3") return BoardType::gap;
    if (answer == "4") return BoardType::pcb;
    if (answer == "5") return BoardType::qbbs;
    return std::nullopt;
}

namespace {

void draw_type_menu(Console& console)
{
    console.clear_screen();
    console.colour(Colour::yellow);
    console.line(" ");
    console.line("                       PEGOLA SETUP PROGRAM");
    console.colour(Colour::bright_white);
    console.line("                  ---------------------------------");
    console.line(" ");
    console.line(" ");
    console.line("               Answer all Questions to setup Pegola");
    console.colour(Colour::yellow);
    console.line(" ");
    console.line(" ");
    console.line("                Choose BBS software type your running.");
    console.line(" ");
    console.line("               1. Wildcat prior to V3.0 (or callinfo.bbs compatible)");
    console.line("               2. Spitfire (or SFDoors.dat compatible)");
    console.line("               3. GAP or WILDCAT 3.0+(or Door.sys compatible)");
    console.line("               4. PCBoard (or PCBoard.sys compatible)");
    console.line("               5. QuickBBS (or Dorinfox.def compatible)");
    console.colour(Colour::bright_white);
    console.text("                 ==>");
}

// same_line lets the answer follow the prompt; line_below ends the prompt's line and puts "=>" in
// front of the answer.
enum class Placement { same_line, line_below };

struct Question {
    std::string_view prompt;
    Placement placement;
};

// Order matters: these answers land in slots 0 to 2 of the Configuration, so a row added or moved
// here changes what the slots hold.
constexpr Question name_questions[] = {
    {"Enter name of BBS : ", Placement::same_line},
    {"Your first name : ", Placement::same_line},
    {"Your Last name : ", Placement::same_line},
};

// These fill slots 4 to 7; with the three names and the path before them they use up the eight
// slots exactly.
constexpr Question later_questions[] = {
    {"Path to color bulletin (Ex: C:\\bulletin\\Color.SCR) or NONE : ", Placement::line_below},
    {"Path to mono Bulletin (Ex: C:\\Bulletin\\Mono.BBS) or NONE : ", Placement::line_below},
    {"Plays per Game allowed (25 to 35 is recommended!): ", Placement::same_line},
    {"Enter U for Unlimited Games per day or O for One Game per day", Placement::line_below},
};

// Answers the questions into answers[first] onwards; false once the input has ended.
bool ask_each(Console& console, std::span<const Question> questions, Configuration& answers, std::size_t first)
{
    for (const Question& question : questions) {
        if (question.placement == Placement::line_below) {
            console.line(question.prompt);
            console.text("=>");
        } else {
            console.text(question.prompt);
        }
        std::optional<std::string> typed = console.answer();
        if (!typed) return false;
        // An empty answer is stored like any other. The index is not checked, so first plus the
        // number of questions must stay within eight: 4 + 4 for the later table.
        answers[first++] = std::move(*typed);
    }
    return true;
}

} // namespace

std::optional<BoardType> ask_board_type(Console& console)
{
    for (;;) {
        draw_type_menu(console);
        std::optional<std::string> typed = console.answer();
        if (!typed) return std::nullopt;
        // An unknown answer leads to another round, which clears the screen and draws the menu
        // again.
        if (std::optional<BoardType> chosen = board_type_of_answer(*typed)) return chosen;
    }
}

std::optional<Configuration> ask_configuration(Console& console)
{
    Configuration answers;

    console.clear_screen();
    console.line(" ");
    console.colour(Colour::yellow);
    console.line("                   Configuration File Setup");
    console.colour(Colour::bright_white);
    console.line("                   ------------------------");
    console.line(" ");
    console.colour(Colour::cyan);
    // ask_each sets no colour itself, so the prompts take the one chosen before the call.
    if (!ask_each(console, name_questions, answers, 0)) return std::nullopt;

    console.colour(Colour::bright_white);
    console.line("Board Information File Path and Name ");
    console.line("This is the path to the following depending on BBS Software");
    console.line("Wildcat prior to V3.0 --> Callinfo.bbs    Spitfire --> SFDoors.dat");
    console.line("GAP or WILDCAT 3.0+ ----> Door.sys        PCBoard ---> PCBoard.sys");
    console.line("QuickBBS -> DorinfoX.def (the X is 1 or 2 for whichever node)");
    console.line(" ");
    console.colour(Colour::cyan);
    console.line("A proper example would be: C:\\Wildcat\\Callinfo.bbs");
    console.colour(Colour::bright_white);
    console.text("File Path and Name =>");
    // The path is typed, and everything after it shown, in cyan.
    console.colour(Colour::cyan);
    std::optional<std::string> drop_file_path = console.answer();
    if (!drop_file_path) return std::nullopt;
    // Slot 3 lies between the two tables, which is why the later questions start at 4.
    answers[3] = std::move(*drop_file_path);

    if (!ask_each(console, later_questions, answers, 4)) return std::nullopt;
    return answers;
}

} // namespace pegola::setup
