/*
 * Gives the fuzz targets one temporary folder per process, writes their input files whole, and
 * turns a failed check, its own file errors included, into a message and an abort.
 */
#include "tests/fuzz/fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace pegola::fuzz {

namespace {

class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and
        // path_ is taken only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "pegola-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

const std::filesystem::path& scratch_folder()
{
    static ScratchFolder folder;
    return folder.path();
}

void put_file(const std::filesystem::path& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(fd >= 0, "cannot create a scratch file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from done; empty input
        // skips it and leaves an empty file.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        require(n > 0, "cannot write a scratch file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "property failed: %s\n", what);
    // abort runs no static destructors, so the scratch folder stays on disk after a failure.
    std::abort();
}

} // namespace pegola::fuzz
