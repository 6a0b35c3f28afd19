#include "door/base/text_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "door/base/capitals.h"
#include "door/base/run_time_failure.h"

namespace pegola {

namespace {

bool is_ordinary_file(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The kernel says "no such file" for a missing folder too; the door tells the two apart.
[[noreturn]] void fail_to_open(int error, const std::string& what, const std::filesystem::path& folder)
{
    std::error_code ignored;
    if (error == ENOENT && !folder.empty() && !std::filesystem::is_directory(folder, ignored))
        throw RunTimeFailure(failure::path_not_found, what + ": no such folder " + folder.string());
    fail_for_errno(error, what);
}

} // namespace

std::optional<std::filesystem::path> find_file_any_case(const std::filesystem::path& folder, std::string_view name)
{
    std::filesystem::path exact = folder / name;
    if (is_ordinary_file(exact)) return exact;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    if (error) return std::nullopt;
    for (const auto& entry : entries) {
        if (same_ignoring_case(entry.path().filename().string(), name) && is_ordinary_file(entry.path()))
            return entry.path();
    }
    return std::nullopt;
}

std::filesystem::path resolve_any_case(const std::filesystem::path& path)
{
    if (is_ordinary_file(path) || !path.has_filename()) return path;
    auto found = find_file_any_case(path.parent_path(), path.filename().string());
    return found ? *found : path;
}

std::string read_whole_file(const std::filesystem::path& path, std::size_t limit)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail_to_open(errno, "cannot open " + path.string(), path.parent_path());
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) fail_for_errno(EISDIR, "cannot read " + path.string());
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_for_errno(errno, "cannot read " + path.string());
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::vector<std::string> split_lines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.emplace_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

namespace {

std::filesystem::path folder_of(const std::filesystem::path& path)
{
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// "." name "." digits ".tmp": the temporary's name, which no other file of the door's takes.
bool is_temporary_of(std::string_view candidate, std::string_view name)
{
    constexpr std::string_view suffix = ".tmp";
    const std::size_t prefix = name.size() + 2;
    if (candidate.size() <= prefix + suffix.size() || candidate[0] != '.' || candidate.substr(1, name.size()) != name ||
        candidate[prefix - 1] != '.' || candidate.substr(candidate.size() - suffix.size()) != suffix)
        return false;
    const std::string_view number = candidate.substr(prefix, candidate.size() - suffix.size() - prefix);
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void remove_abandoned_temporaries(const std::filesystem::path& path)
{
    std::error_code error;
    const std::string name = path.filename().string();
    std::vector<std::filesystem::path> abandoned;
    for (std::filesystem::directory_iterator entries(folder_of(path), error), end; !error && entries != end;
         entries.increment(error)) {
        if (is_temporary_of(entries->path().filename().string(), name)) abandoned.push_back(entries->path());
    }
    for (const auto& temporary : abandoned) std::filesystem::remove(temporary, error);
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
    static thread_local std::mt19937 names{std::random_device{}()};
    std::filesystem::path folder = folder_of(path);
    std::filesystem::path temporary =
        folder / ("." + path.filename().string() + "." + std::to_string(names()) + ".tmp");

    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        fail_to_open(errno, "cannot create a file in " + folder.string() + " to replace " + path.string(), folder);
    auto give_up = [&](int error) {
        ::close(fd.release());
        ::unlink(temporary.c_str());
        fail_for_errno(error, "cannot write " + path.string());
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) give_up(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL) give_up(errno);
    if (::close(fd.release()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail_for_errno(error, "cannot write " + path.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail_for_errno(error, "cannot replace " + path.string());
    }
}

} // namespace pegola
