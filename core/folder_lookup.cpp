/*
 * Finds a file when the letter case of its name is uncertain. The exact name is tried first, which
 * spares reading the folder; only then does names_in_any_case go through all its entries.
 */
#include "core/folder_lookup.h"

#include <algorithm>

#include "core/letter_case.h"

namespace pegola::core {

namespace {

bool is_ordinary_file(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::filesystem::path folder_of(const std::filesystem::path& path)
{
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

std::vector<std::string> names_in_any_case(const std::filesystem::path& folder, std::string_view name,
                                           std::error_code& error)
{
    error.clear();
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error), end;
         !error && entries != end; entries.increment(error)) {
        std::string entry = entries->path().filename().string();
        if (same_ignoring_case(entry, name)) names.push_back(std::move(entry));
    }
    // Sorting makes the choice independent of the order the folder lists its entries in: for
    // "a.txt", the entries "A.txt", "a.txt" and "A.TXT" come out as "a.txt", "A.TXT", "A.txt".
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        if ((a == name) != (b == name)) return a == name;
        return a < b;
    });
    return names;
}

std::optional<std::filesystem::path> find_file_any_case(const std::filesystem::path& folder, std::string_view name)
{
    std::filesystem::path exact = folder / name;
    if (is_ordinary_file(exact)) return exact;
    // Not passed on: a folder that cannot be opened gives no names and ends as nullopt, like a
    // missing file.
    std::error_code error;
    for (const std::string& entry : names_in_any_case(folder, name, error))
        if (is_ordinary_file(folder / entry)) return folder / entry;
    return std::nullopt;
}

std::filesystem::path resolve_any_case(const std::filesystem::path& path)
{
    // A path such as "data/" has no last part to match.
    if (is_ordinary_file(path) || !path.has_filename()) return path;
    auto found = find_file_any_case(path.parent_path(), path.filename().string());
    return found ? *found : path;
}

} // namespace pegola::core
