// Reading and writing the door's small files: whole at once, names matched whatever their letter case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pegola {

// An ordinary file named name in folder, its letter case ignored (as on DOS); the exact name wins.
std::optional<std::filesystem::path> find_file_any_case(const std::filesystem::path& folder, std::string_view name);

// The path itself when it names a file, else the file in the same folder whose name differs only in
// letter case, else the path unchanged (so that opening it reports the failure).
std::filesystem::path resolve_any_case(const std::filesystem::path& path);

// The whole file, or its first limit bytes; a run-time failure with the code for the system's error
// when it cannot be read.
std::string read_whole_file(const std::filesystem::path& path, std::size_t limit = SIZE_MAX);

// Lines ended by CR LF, a lone LF or a lone CR; a last line without an end counts too.
std::vector<std::string> split_lines(std::string_view bytes);

// Replaces the file whole: a temporary file beside it, flushed to disk, renamed over it, so a crash
// or a full disk leaves either the old file or the new one. A run-time failure when it cannot.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that write_file_atomically leaves beside path when its process dies
// before the rename. Only while holding the lock under which every writer of path takes its turn,
// since a temporary found then belongs to no running writer. Failures to remove are ignored.
void remove_abandoned_temporaries(const std::filesystem::path& path);

} // namespace pegola
