#include "setup/folder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pegola::setup {

namespace {

// A file's bytes written under a name of its own beside the file's place.
struct Temporary {
    std::string name;
};

int open_retrying(const char* path, int flags, mode_t mode)
{
    for (;;) {
        int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        if (done == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

bool fsync_retrying(int fd)
{
    for (;;) {
        if (::fsync(fd) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Writes the bytes to a new temporary file beside name, flushed to the disk and closed.
std::variant<Temporary, FileFailure> write_temporary(const std::string& name, std::string_view bytes)
{
    const std::string stem = "." + name + "." + std::to_string(::getpid());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = attempt == 0 ? stem + ".tmp" : stem + "-" + std::to_string(attempt) + ".tmp";
        // 0666 lets the umask decide, as for any new file: the BBS may run the door as another user.
        fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A leftover of an interrupted run with the same process id is stepped around, not overwritten.
        if (fd < 0 && (errno != EEXIST || attempt == 100)) return FileFailure{name, FileStep::Create, errno};
    }

    // A replaced file keeps the permissions the sysop gave it.
    struct stat old {};
    if (::stat(name.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 07777); // a file owned by someone else keeps the umask's mode

    bool written = write_all(fd, bytes) && fsync_retrying(fd);
    int error_number = errno;
    // close is not retried: after EINTR the descriptor is already gone on Linux.
    if (::close(fd) != 0 && written) {
        written = false;
        error_number = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return FileFailure{name, FileStep::Write, error_number};
    }
    return Temporary{temporary};
}

// Makes a rename or link survive a power cut; a folder that cannot be flushed still holds the file.
void flush_folder()
{
    int fd = open_retrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    (void)fsync_retrying(fd);
    ::close(fd);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_in_any_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

} // namespace

std::optional<FileFailure> replace_file(const std::string& name, std::string_view bytes)
{
    std::variant<Temporary, FileFailure> written = write_temporary(name, bytes);
    if (auto* failure = std::get_if<FileFailure>(&written)) return *failure;
    const std::string& temporary = std::get<Temporary>(written).name;
    if (::rename(temporary.c_str(), name.c_str()) != 0) {
        int error_number = errno;
        ::unlink(temporary.c_str());
        return FileFailure{name, FileStep::Replace, error_number};
    }
    flush_folder();
    return std::nullopt;
}

std::variant<Creation, FileFailure> create_file_once(const std::string& name, std::string_view bytes)
{
    std::optional<bool> exists = exists_in_any_case(name);
    if (!exists) return FileFailure{name, FileStep::Look, errno};
    if (*exists) return Creation::AlreadyThere;

    std::variant<Temporary, FileFailure> written = write_temporary(name, bytes);
    if (auto* failure = std::get_if<FileFailure>(&written)) return *failure;
    const std::string& temporary = std::get<Temporary>(written).name;

    // link, unlike rename, refuses to replace a file that appeared since the search.
    int linked = ::link(temporary.c_str(), name.c_str());
    int error_number = errno;
    if (linked != 0 && (error_number == EPERM || error_number == EOPNOTSUPP)) {
        // Folders without hard links (FAT) fall back to rename, the search above being the guard.
        linked = ::rename(temporary.c_str(), name.c_str());
        error_number = errno;
    }
    ::unlink(temporary.c_str());
    if (linked != 0) {
        if (error_number == EEXIST) return Creation::AlreadyThere;
        return FileFailure{name, FileStep::Replace, error_number};
    }
    flush_folder();
    return Creation::Created;
}

std::optional<bool> exists_in_any_case(std::string_view name)
{
    DIR* folder = ::opendir(".");
    if (!folder) return std::nullopt;
    bool found = false;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (equal_in_any_case(entry->d_name, name)) {
            found = true;
            break;
        }
    }
    int error_number = errno;
    ::closedir(folder);
    if (!found && error_number != 0) {
        errno = error_number;
        return std::nullopt;
    }
    return found;
}

} // namespace pegola::setup
