/*
 * Builds the contents of the files setup leaves behind and creates the two data files a new
 * installation starts with. Most functions here only return text, which their callers pass on to
 * be written. create_first_data_files does the writing itself, through create_file_once, and the
 * names it returns are what created_files_line turns into a sentence.
 */
#include "setup/files_written.h"

#include "setup/folder.h"

#include <ctime>

namespace pegola::setup {

std::optional<std::string> board_file_text(BoardType board)
{
    switch (board) {
    case BoardType::wildcat: return std::nullopt;
    case BoardType::spitfire: return "SPITFIRE\r\n";
    case BoardType::gap: return "GAP\r\n";
    case BoardType::pcb: return "PCB\r\n";
    case BoardType::qbbs: return "QBBS\r\n";
    }
    // Reached only by a value outside the enumeration, which then counts as having no file, like
    // WILDCAT.
    return std::nullopt;
}

std::string configuration_file_text(const Configuration& answers)
{
    std::string text;
    for (const std::string& answer : answers) {
        text += answer;
        text += "\r\n";
    }
    return text;
}

std::string first_player_file_text(std::string_view today)
{
    std::string text = "\"\",\"";
    text += today;
    text += "\",\"\"\r\n";
    return text;
}

std::string first_champion_file_text() { return "\"\",\"\",\"\"\r\n"; }

std::string today_text()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    // The ten characters of MM-DD-YYYY and the closing null fit the 16 bytes; the length returned
    // leaves the null out.
    std::size_t length = std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return std::string(text, length);
}

core::Expected<std::vector<std::string>, FileError> create_first_data_files(std::string_view today)
{
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {player_file_name, first_player_file_text(today)},
        {champion_file_name, first_champion_file_text()},
    };

    std::vector<std::string> created;
    for (const auto& file : files) {
        const core::Expected<Creation, FileError> outcome = create_file_once(file.name, file.text);
        // A failure on the second file leaves a first one in place; the next run finds it there
        // and skips it.
        if (!outcome) return core::Unexpected(outcome.error());
        if (*outcome == Creation::created) created.emplace_back(file.name);
    }
    return created;
}

std::string created_files_line(const std::vector<std::string>& created)
{
    if (created.empty()) return {};
    std::string line = "Created ";
    for (std::size_t i = 0; i < created.size(); ++i) {
        // Three names read "a, b and c": at i = 2, i + 1 equals the size and picks " and ".
        if (i > 0) line += i + 1 == created.size() ? " and " : ", ";
        line += created[i];
    }
    line += " for a new installation.";
    return line;
}

} // namespace pegola::setup
