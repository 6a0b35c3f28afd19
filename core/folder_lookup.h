// Names in a folder matched whatever their letter case, as on DOS, the exact name first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pegola::core {

// "." for a path without a folder part, else that folder.
std::filesystem::path folder_of(const std::filesystem::path& path);

// The names of every entry of folder (files, folders, links) that equal name in any letter case: the
// exact name first, the others in byte order. error is set when the folder cannot be read.
std::vector<std::string> names_in_any_case(const std::filesystem::path& folder, std::string_view name,
                                           std::error_code& error);

// An ordinary file (or a link to one) named name in folder, its letter case ignored; the exact name wins.
std::optional<std::filesystem::path> find_file_any_case(const std::filesystem::path& folder, std::string_view name);

// The path itself when it names a file, else the file in the same folder whose name differs only in
// letter case, else the path unchanged (so that opening it reports the failure).
std::filesystem::path resolve_any_case(const std::filesystem::path& path);

} // namespace pegola::core
