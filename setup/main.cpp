// pegola-setup: asks the sysop which BBS package runs the door and how the door is set up, and writes
// board.txt and Pegola.cfg into the working folder (or the one -C names), with first copies of the door's
// data files and of the instructions for callers; "pegola-setup league" asks for the league's settings.
#include "core/data_file_names.h"
#include "core/lock_file.h"
#include "core/shown_text.h"
#include "core/system_call.h"
#include "setup/command_line.h"
#include "setup/console.h"
#include "setup/failure.h"
#include "setup/files_written.h"
#include "setup/folder.h"
#include "setup/instructions_file.h"
#include "setup/league_questions.h"
#include "setup/questions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace pegola::setup {
namespace {

enum class ExitStatus { finished = 0, input_ended = 1, file_failed = 2, bad_command_line = 64 };

// The board file may already be written when the input ends among the later questions, and it
// stays; the message speaks for Pegola.cfg only.
ExitStatus stop_unfinished(Console& console)
{
    console.report("Setup was not finished: the input ended before every question was answered. "
                   "Pegola.cfg was not written.");
    return ExitStatus::input_ended;
}

ExitStatus stop_failed(Console& console, const FileError& failure)
{
    console.report(failure_report(failure));
    return ExitStatus::file_failed;
}

// The door makes the lock file for the BBS's user and the folder's group alone; one that an older door
// made open to everyone lets any user hold every save up, and running setup is when the sysop looks.
std::string lock_file_note()
{
    core::Descriptor lock = core::open_file(core::data_lock_name, O_RDONLY | O_CLOEXEC);
    if (!lock.is_open()) return {};
    return core::lock_file_open_to_others(lock.get(), ".", core::data_lock_name).value_or("");
}

ExitStatus run(Console& console)
{
    std::optional<BoardType> board = ask_board_type(console);
    if (!board) return stop_unfinished(console);
    if (std::optional<std::string> board_text = board_file_text(*board))
        if (auto written = replace_file_any_case(board_file_name, *board_text); !written)
            return stop_failed(console, written.error());

    std::optional<Configuration> answers = ask_configuration(console);
    if (!answers) return stop_unfinished(console);
    if (auto written = replace_file_any_case(configuration_file_name, configuration_file_text(*answers)); !written)
        return stop_failed(console, written.error());

    const core::Expected<std::vector<std::string>, FileError> created = create_first_data_files(today_text());
    if (!created) return stop_failed(console, created.error());

    const core::Expected<InstructionsOutcome, FileError> instructions = bring_instructions(instructions_sources());
    if (!instructions) return stop_failed(console, instructions.error());

    console.line(" ");
    if (std::string line = created_files_line(*created); !line.empty()) console.line(line);
    if (std::string line = instructions_line(*instructions); !line.empty()) console.line(line);
    if (std::string line = lock_file_note(); !line.empty()) console.line(line);
    console.colour(Colour::magenta);
    console.line("Your Pegola.Cfg File Was Created!");
    console.finish();
    return ExitStatus::finished;
}

// pegola-setup league: the league settings alone; the door's own files are left as they are.
ExitStatus run_league(Console& console)
{
    std::optional<LeagueAnswers> answers = ask_league(console);
    if (!answers) {
        console.report("Setup was not finished: the input ended before every question was answered. "
                       "league.cfg was not written.");
        return ExitStatus::input_ended;
    }
    if (auto written = replace_file_any_case(league_settings_file_name, league_settings_text(*answers)); !written)
        return stop_failed(console, written.error());
    console.line(" ");
    console.colour(Colour::magenta);
    console.line("Your league.cfg File Was Created!");
    console.finish();
    return ExitStatus::finished;
}

} // namespace
} // namespace pegola::setup

namespace {

// --help and --version: a screen that is gone changes nothing a later run needs.
int finished_after(int fd, const std::string& text)
{
    (void)pegola::core::write_all(fd, text);
    return static_cast<int>(pegola::setup::ExitStatus::finished);
}

int refused_after(const std::string& line)
{
    (void)pegola::core::write_all(STDERR_FILENO, line);
    return static_cast<int>(pegola::setup::ExitStatus::bad_command_line);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace pegola;
    const setup::SetupCommand command = setup::parse_setup_command(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case setup::SetupAction::help: return finished_after(STDOUT_FILENO, setup::setup_usage_text());
    case setup::SetupAction::version: return finished_after(STDOUT_FILENO, setup::setup_version_line());
    case setup::SetupAction::refuse: return refused_after("pegola-setup: " + command.problem + "\n");
    case setup::SetupAction::questions:
    case setup::SetupAction::league: break;
    }
    // Taken before anything is read, as the door takes it: the folder setup was started in no longer matters.
    if (command.folder && ::chdir(command.folder->c_str()) != 0)
        return refused_after("pegola-setup: cannot enter the door's folder " +
                             core::shown_in_report(*command.folder, core::longest_path_shown) + ": " +
                             std::strerror(errno) + "\n");
    setup::Console console{STDIN_FILENO, STDOUT_FILENO};
    if (command.action == setup::SetupAction::league) return static_cast<int>(setup::run_league(console));
    return static_cast<int>(setup::run(console));
}
