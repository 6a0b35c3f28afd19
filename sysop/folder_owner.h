// Root reading a door's folder as the folder's owner (the BBS's user) would: a file there that the BBS's
// user made a link to one of root's own is then refused as it would be to that user, never published.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pegola::sysop {

class AsFolderOwner {
public:
    // Takes the folder owner's user, group and groups for file access while it lives, when the program
    // runs as root and the folder is another user's; otherwise changes nothing.
    explicit AsFolderOwner(const std::filesystem::path& folder);
    ~AsFolderOwner();
    AsFolderOwner(const AsFolderOwner&) = delete;
    AsFolderOwner& operator=(const AsFolderOwner&) = delete;

    // Why the owner's user could not be taken (nothing should then be read); empty when all is well.
    const std::string& problem() const { return problem_; }

private:
    void give_back() noexcept;

    bool taken_ = false;
    gid_t found_group_ = 0;
    std::vector<gid_t> found_groups_;
    std::string problem_;
};

} // namespace pegola::sysop
