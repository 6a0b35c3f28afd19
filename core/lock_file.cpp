/*
 * Makes or opens the lock file in a folder and tells when the wrong users could open it. Making it
 * and widening its access are separate steps: the file starts private and gets its shared mode
 * only once its owner and group are settled. The check works on the descriptor already open, so it
 * judges that very file and not whatever now bears the name.
 */
#include "core/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system_call.h"

namespace pegola::core {

namespace {

std::filesystem::path folder_or_here(const std::filesystem::path& folder)
{
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string octal_mode(mode_t mode)
{
    // Three bits a digit from the top: 0664 gives 6, 6 and 4, so "0664". Bits above the lowest
    // nine are not shown.
    std::string text = "0";
    for (int shift = 6; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7));
    return text;
}

// A file just made, still 0600: the folder's owner and group, and the group's access once it has the
// folder's group. Failures leave it 0600, which keeps everyone but its owner out.
void give_to_folder(int fd, const std::filesystem::path& folder)
{
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) != 0) return;
    // An id of -1 tells fchown to leave the owner as it is.
    const uid_t user = ::geteuid() == 0 ? owner.st_uid : static_cast<uid_t>(-1);
    struct stat made {};
    if (::fstat(fd, &made) != 0) return;
    const bool owned_right = user == static_cast<uid_t>(-1) || made.st_uid == user;
    if ((made.st_gid != owner.st_gid || !owned_right) && ::fchown(fd, user, owner.st_gid) != 0) return;
    ::fchmod(fd, lock_file_mode);
}

} // namespace

Descriptor open_lock_file(const std::filesystem::path& folder, const char* name)
{
    const std::filesystem::path place = folder_or_here(folder);
    const std::filesystem::path path = place / name;
    // Made 0600 first: until it has the folder's group, nobody else may open it, not even for a moment.
    Descriptor made = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made.is_open()) {
        give_to_folder(made.get(), place);
        return made;
    }
    // Only a file that already exists leads to the second open. That one has no O_CREAT, so if the
    // file vanishes in between, the caller gets ENOENT.
    if (errno != EEXIST) return made;
    return open_file(path.c_str(), O_RDWR | O_CLOEXEC);
}

std::optional<std::string> lock_file_open_to_others(int fd, const std::filesystem::path& folder, const char* name)
{
    struct stat lock {};
    struct stat owner {};
    if (::fstat(fd, &lock) != 0 || ::stat(folder_or_here(folder).c_str(), &owner) != 0) return std::nullopt;
    const mode_t mode = lock.st_mode & 07777;
    std::string why;
    // The first cause found is the one reported. The group counts only while the mode gives it
    // access, so a 0600 file with another group passes that test.
    if ((mode & (S_IROTH | S_IWOTH)) != 0) why = "its mode " + octal_mode(mode) + " lets every user open it";
    else if ((mode & (S_IRGRP | S_IWGRP)) != 0 && lock.st_gid != owner.st_gid)
        why = "its group (" + std::to_string(lock.st_gid) + ") is not the folder's (" + std::to_string(owner.st_gid) +
              ")";
    else if (lock.st_uid != owner.st_uid && lock.st_uid != 0)
        why = "it belongs to user " + std::to_string(lock.st_uid) + ", not to the folder's owner (" +
              std::to_string(owner.st_uid) + ")";
    if (why.empty()) return std::nullopt;
    return std::string(name) + " is open to users outside the folder's owner and group (" + why +
           "): any of them can hold up every node's save; remove it while no node is in the door, and the next "
           "door makes it again, mode " +
           octal_mode(lock_file_mode) + " with the folder's group";
}

} // namespace pegola::core
