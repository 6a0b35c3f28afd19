#include "sysop/folder_owner.h"

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pegola::sysop {

namespace {

// The owner's groups as a login of theirs would have them; the group of the folder alone for a user that
// the system does not name.
std::vector<gid_t> groups_of(uid_t user, gid_t& primary)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {primary};
    primary = entry.pw_gid;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return {primary};
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

} // namespace

AsFolderOwner::AsFolderOwner(const std::filesystem::path& folder)
{
    if (::geteuid() != 0) return;
    struct stat found {};
    // A folder that cannot be looked at is for the reading to report.
    if (::stat(folder.c_str(), &found) != 0 || found.st_uid == 0) return;
    gid_t group = found.st_gid;
    const std::vector<gid_t> groups = groups_of(found.st_uid, group);
    found_group_ = ::getegid();
    const int count = ::getgroups(0, nullptr);
    found_groups_.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, found_groups_.data()) < 0) found_groups_.clear();
    taken_ = true;
    // The user last: once it is not root's, the groups could no longer be set.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setegid(group) != 0 || ::seteuid(found.st_uid) != 0) {
        problem_ = "cannot read the door's folder as its owner (user " + std::to_string(found.st_uid) +
                   ") would: " + std::strerror(errno);
        give_back();
    }
}

AsFolderOwner::~AsFolderOwner() { give_back(); }

void AsFolderOwner::give_back() noexcept
{
    if (!taken_) return;
    taken_ = false;
    // Root's user first, which the group and the groups need.
    [[maybe_unused]] const int user = ::seteuid(0);
    [[maybe_unused]] const int group = ::setegid(found_group_);
    [[maybe_unused]] const int groups = ::setgroups(found_groups_.size(), found_groups_.data());
}

} // namespace pegola::sysop
