// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pegola::testing {

class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp writes the name it chose over the six X's, so it needs a string of its own that
        // it can change.
        std::string pattern = (std::filesystem::temp_directory_path() / "pegola-core-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        // Open to the unprivileged user of some tests; its own folders say what they refuse.
        std::filesystem::permissions(path, std::filesystem::perms(0755));
    }
    // A copy would remove the folder while the first object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        // A test may have taken its own rights away; without them the walk below could not list
        // the folder.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        // Each subfolder gets its owner's rights back before the iterator steps into it, and
        // remove_all then can empty it. Errors are dropped because a destructor must not throw.
        for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
            if (entry.is_directory(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }

    std::filesystem::path operator/(const std::string& name) const { return path / name; }

    // Replaces a file of that name; the stream closes on return, so the bytes can be read right
    // afterwards.
    void put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path / name, std::ios::binary);
        out << bytes;
    }
    std::string contents(const std::string& name) const { return read(path / name); }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (auto& entry : std::filesystem::directory_iterator(path)) all.push_back(entry.path().filename());
        std::sort(all.begin(), all.end());
        return all;
    }
    mode_t mode(const std::string& name) const
    {
        // Starts zeroed, so a name that does not exist gives mode 0. stat follows links.
        struct stat info {};
        ::stat((path / name).c_str(), &info);
        // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
        // 0644.
        return info.st_mode & 07777;
    }

    std::filesystem::path path;
};

} // namespace pegola::testing
