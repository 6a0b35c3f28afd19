/*
 * Finds the instructions for callers and copies them into the working folder when it has none.
 * instructions_sources works out the candidate folders from where the running program lies,
 * bring_instructions takes the first that holds the file, and instructions_line words the result
 * for the sysop. Finding no file is an outcome of its own, not an error; a FileError stands for a
 * search, read or write that failed.
 */
#include "setup/instructions_file.h"

#include "core/data_file_names.h"
#include "core/system_call.h"
#include "setup/folder.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace pegola::setup {

namespace {

// The folder of the running program, from the kernel: the shell's argv[0] may name it relatively or
// not at all.
std::optional<std::filesystem::path> program_folder()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return program.parent_path();
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // The folders themselves are compared, not the spelling of their paths, so a symbolic link to
    // the build folder still matches. A path that cannot be examined gives false.
    std::error_code error;
    bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

// The whole file, or why it could not be read.
core::Expected<std::string, FileError> read_bytes(const std::filesystem::path& path)
{
    core::Descriptor file = core::open_file(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!file.is_open()) return core::Unexpected(FileError{FileStep::read, errno, path});
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // A read may return fewer bytes than asked for, so only 0 marks the end of the file.
        ssize_t got = core::retry_eintr([&] { return ::read(file.get(), buffer, sizeof buffer); });
        if (got < 0) return core::Unexpected(FileError{FileStep::read, errno, path});
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

std::vector<std::filesystem::path> instructions_sources()
{
    std::vector<std::filesystem::path> sources;
    std::optional<std::filesystem::path> folder = program_folder();
    // With no sources, bring_instructions reports not_found unless the working folder already has
    // the file.
    if (!folder) return sources;
    // Parts such as ".." are folded by text alone, /usr/bin/../share becoming /usr/share, which
    // keeps the path readable in the sysop's line.
    sources.push_back((*folder / PEGOLA_DATA_FROM_PROGRAMS).lexically_normal());
    // Only the build folder's own program looks into the tree it was built from: an installed copy
    // must not pick up whatever that path holds on the machine it was installed on.
    if (same_folder(*folder, PEGOLA_BUILD_PROGRAM_FOLDER)) sources.emplace_back(PEGOLA_SOURCE_DATA_FOLDER);
    return sources;
}

core::Expected<InstructionsOutcome, FileError> bring_instructions(const std::vector<std::filesystem::path>& sources)
{
    const std::string name = core::instructions_file_name;
    const core::Expected<bool, FileError> exists = exists_in_any_case(name);
    if (!exists) return core::Unexpected(exists.error());
    if (*exists) return InstructionsOutcome{InstructionsOutcome::Kind::already_there, {}, {}};

    for (const std::filesystem::path& folder : sources) {
        const std::filesystem::path source = folder / name;
        std::error_code error;
        // A folder without the file, or one that cannot be looked at, is passed over. A file that
        // is found but cannot be read ends the search with its error instead of trying the next
        // folder.
        if (!std::filesystem::is_regular_file(source, error)) continue;
        const core::Expected<std::string, FileError> bytes = read_bytes(source);
        if (!bytes) return core::Unexpected(bytes.error());
        const core::Expected<Creation, FileError> created = create_file_once(name, *bytes);
        if (!created) return core::Unexpected(created.error());
        // The file may have appeared since the check at the top; it is kept, and the outcome is
        // the same as if it had been there from the start.
        if (*created == Creation::already_there)
            return InstructionsOutcome{InstructionsOutcome::Kind::already_there, {}, {}};
        return InstructionsOutcome{InstructionsOutcome::Kind::copied, source, {}};
    }
    return InstructionsOutcome{InstructionsOutcome::Kind::not_found, {}, sources};
}

std::string instructions_line(const InstructionsOutcome& outcome)
{
    switch (outcome.kind) {
    case InstructionsOutcome::Kind::copied: return "Copied " + outcome.copied_from.string() + " into this folder.";
    case InstructionsOutcome::Kind::not_found: {
        std::string line = "No PEGOLA.HLP was found to copy";
        // Two folders read "in a or b"; with none searched the sentence goes straight on to its
        // colon.
        for (std::size_t i = 0; i < outcome.searched.size(); ++i)
            line += (i == 0 ? " in " : " or ") + outcome.searched[i].string();
        return line + ": copy it into this folder, or callers who ask for the instructions meet an error.";
    }
    case InstructionsOutcome::Kind::already_there: break;
    }
    return {};
}

} // namespace pegola::setup
