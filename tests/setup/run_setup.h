// Runs the built pegola-setup in a folder with scripted answers, and reads back what it left there.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>

namespace pegola::setup::test {

// Whether the program's working folder still exists while it runs.
enum class WorkingFolder { Present, RemovedAfterEntering };

// The setup program as built.
inline constexpr const char* built_setup_program = PEGOLA_BINARY_DIR "/pegola-setup";

struct RunOptions {
    std::filesystem::path program = built_setup_program;
    WorkingFolder working_folder = WorkingFolder::Present;
    rlim_t file_size_limit = RLIM_INFINITY;
    mode_t umask = 022;
    // One word on the command line ("league"), or none.
    const char* argument = nullptr;
};

struct Outcome {
    int exit_status; // 128 + the signal when the program was killed
    std::string out;
    std::string err;
};

// Standard input is a pipe holding the input, standard output and error are pipes.
Outcome run_setup(const std::filesystem::path& folder, std::string_view input, const RunOptions& options = {});

// Standard input and output are a pseudo-terminal (echo off, so only the program's own bytes come back).
Outcome run_setup_on_terminal(const std::filesystem::path& folder, std::string_view input);

// A fresh empty folder, removed with its content at the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The file's bytes; nullopt when there is no regular file of that name.
std::optional<std::string> file_bytes(const std::filesystem::path& file);
void put_file(const std::filesystem::path& file, std::string_view bytes);
// The names in the folder; nothing hidden is left out.
std::set<std::string> entries(const std::filesystem::path& folder);
std::size_t occurrences(std::string_view text, std::string_view part);

} // namespace pegola::setup::test
