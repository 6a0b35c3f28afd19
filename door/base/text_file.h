// Reading and writing the door's small files: whole at once, names matched whatever their letter case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_replace.h"
#include "core/folder_lookup.h"

namespace pegola {

using core::find_file_any_case;
using core::FolderSyncs;
using core::remove_abandoned_temporaries;
using core::resolve_any_case;

// The whole file, or its first limit bytes; a run-time failure with the code for the system's error
// when it cannot be read, or failure 75 when it is not a regular file (a FIFO, a device).
std::string read_whole_file(const std::filesystem::path& path, std::size_t limit = SIZE_MAX);

// Lines ended by CR LF, a lone LF or a lone CR; a last line without an end counts too.
std::vector<std::string> split_lines(std::string_view bytes);

// The run-time failure for a file that replace_file could not replace, naming the step that failed.
[[noreturn]] void fail_to_replace(const std::filesystem::path& path, const core::FileError& error);

// Replaces the file whole (core::replace_file: a link followed, mode and owner kept, synced), so a
// crash, a full disk or a power cut leaves either the old file or the new one; a file that holds the
// bytes already is left alone. A run-time failure when it cannot.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           core::WhenFolderRefuses when_folder_refuses = core::WhenFolderRefuses::fail);
// The same, its folder's sync owed to syncs, which the files of one save share; compared says whether the
// file's bytes are still to be looked at or the caller found them different already.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FolderSyncs& syncs,
                           core::WhenFolderRefuses when_folder_refuses = core::WhenFolderRefuses::fail,
                           core::Compared compared = core::Compared::not_yet);

} // namespace pegola
