// Replacing a file whole: what a crash or a refusal leaves, and what of the BBS's arrangement survives.
#include "core/atomic_replace.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/scratch_folder.h"
#include "tests/support/unprivileged.h"

namespace {
// What the test wants to see of every fsync the code under test makes; the real fsync runs after it.
std::function<void(int)>& fsync_observer()
{
    // Built on first use, so it exists however early a sync is made. While it is empty, syncs pass
    // unwatched. The tests' observers capture their locals by reference, so each test empties it
    // again before those locals go.
    static std::function<void(int)> observer;
    return observer;
}
} // namespace

// Stands in for the C library's fsync in this test program, the core library's calls included.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    // RTLD_NEXT finds the next definition after this one in the search order. Calling fsync by
    // name here would only call this function again.
    static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    // The observer runs first, so it sees the files as they are at the moment the sync is asked
    // for.
    if (fsync_observer()) fsync_observer()(fd);
    return real(fd);
}

namespace pegola::core {
namespace {

using testing::ScratchFolder;
using Names = std::vector<std::string>;

// Uses lstat, so a symbolic link is described as itself and not as its target; the S_ISLNK checks
// depend on that. When the call fails, the check is recorded and a zeroed structure comes back.
struct stat status_of(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

TEST(ReplaceFile, TheNewBytesTakeTheOldFilesPlaceAndNoTemporaryStays)
{
    ScratchFolder folder;
    // Far longer than the new content, so bytes left over from the old file would show.
    folder.put("PEGOLA.dat", std::string(5000, 'x'));
    EXPECT_TRUE(replace_file(folder / "PEGOLA.dat", "\"\",\"12-23-2026\",\"\"\r\n"));
    EXPECT_EQ(folder.contents("PEGOLA.dat"), "\"\",\"12-23-2026\",\"\"\r\n");
    EXPECT_TRUE(replace_file(folder / "new.txt", ""));
    // The listing includes names that begin with a dot, so a leftover temporary would appear in
    // it.
    EXPECT_EQ(folder.names(), (Names{"PEGOLA.dat", "new.txt"}));
}

TEST(ReplaceFile, TheOldFilesModeIsKept)
{
    // 0664 and 0666 are wider than a umask of 022 lets a newly created file be, so passing a mode
    // to open is not enough to keep them. 0444 shows that the old file need not be writable: a
    // rename needs rights on the folder.
    const mode_t modes[] = {0600, 0640, 0644, 0664, 0666, 0444, 0755};
    for (mode_t mode : modes) {
        ScratchFolder folder;
        folder.put("PEGOLA.dat", "old");
        ::chmod((folder / "PEGOLA.dat").c_str(), mode);
        // The mode in the options is for a file that does not exist yet; here it must give way to
        // the old one's.
        EXPECT_TRUE(replace_file(folder / "PEGOLA.dat", "new", {0644}));
        EXPECT_EQ(folder.mode("PEGOLA.dat"), mode) << std::oct << mode;
        EXPECT_EQ(folder.contents("PEGOLA.dat"), "new");
    }
}

TEST(ReplaceFile, ANewFileGetsTheModeAskedForLessTheUmask)
{
    ScratchFolder folder;
    // The umask belongs to the whole process, so it is put back before the checks. With 022, a
    // request for 0666 gives 0644, and 0644 loses nothing.
    mode_t old_mask = ::umask(022);
    EXPECT_TRUE(replace_file(folder / "a", "", {0644}));
    EXPECT_TRUE(replace_file(folder / "b", "", {0666}));
    ::umask(old_mask);
    EXPECT_EQ(folder.mode("a"), 0644u);
    EXPECT_EQ(folder.mode("b"), 0644u);
}

TEST(ReplaceFile, TheOwnerAndGroupAreKeptWhereTheProcessMaySetThem)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    ScratchFolder folder;
    folder.put("champion.txt", "old");
    // The owner is changed before the mode, because a change of owner may clear the set-id bits
    // that the next line sets.
    ASSERT_EQ(::chown((folder / "champion.txt").c_str(), 4321, 8765), 0);
    ::chmod((folder / "champion.txt").c_str(), 02664);
    EXPECT_TRUE(replace_file(folder / "champion.txt", "new"));
    struct stat info = status_of(folder / "champion.txt");
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 8765u);
    EXPECT_EQ(info.st_mode & 07777, 02664u) << "chown drops set-group-id; it is put back";
}

TEST(ReplaceFile, AProcessThatMayNotGiveTheFileAwayKeepsItsModeButNoSetIdBit)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another owner, which only root can make";
    ScratchFolder folder;
    // The unprivileged process has to create its temporary and rename it in this folder, which
    // root made.
    std::filesystem::permissions(folder.path, std::filesystem::perms(0777));
    folder.put("x", "old");
    ASSERT_EQ(::chown((folder / "x").c_str(), 4321, 8765), 0);
    ::chmod((folder / "x").c_str(), 06666);
    int status = testing::run_unprivileged([&] { return replace_file(folder / "x", "new") ? 0 : 1; });
    ASSERT_EQ(status, 0);
    struct stat info = status_of(folder / "x");
    // The new file belongs to whoever wrote it. Its set-id bits must therefore go, as they would
    // now lend the rights of a different user: 06666 becomes 0666.
    EXPECT_EQ(info.st_uid, testing::unprivileged_user);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
    EXPECT_EQ(folder.contents("x"), "new");
}

TEST(ReplaceFile, ASymbolicLinkIsFollowedAndItsTargetReplaced)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "door");
    std::filesystem::create_directories(folder / "display");
    folder.put("door/Color.SCR", "stale");
    ::chmod((folder / "door/Color.SCR").c_str(), 0664);
    // The BBS's display folder links to the door's bulletin, through a second link.
    std::filesystem::create_symlink("../door/Color.SCR", folder / "display/middle");
    // This link is absolute and the one it points to is relative, so both kinds are followed. The
    // relative one has to be resolved from the folder that holds it, not from the current folder.
    std::filesystem::create_symlink(folder / "display/middle", folder / "display/COLOR.ANS");

    EXPECT_TRUE(replace_file(folder / "display/COLOR.ANS", "fresh"));
    // A rename onto the link's own name would put a regular file here and leave the door's
    // bulletin stale.
    EXPECT_TRUE(S_ISLNK(status_of(folder / "display/COLOR.ANS").st_mode));
    EXPECT_TRUE(S_ISLNK(status_of(folder / "display/middle").st_mode));
    EXPECT_EQ(folder.contents("door/Color.SCR"), "fresh");
    EXPECT_EQ(folder.mode("door/Color.SCR"), 0664u);
    EXPECT_EQ(folder.names(), (Names{"display", "door"}));
    EXPECT_EQ(ScratchFolder::read(folder / "display" / "COLOR.ANS"), "fresh");
    // The listing above covers the top level only, so the target's folder is counted separately.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "door"), {}), 1) << "no temporary left";
}

TEST(ReplaceFile, ALinkToNothingCreatesItsTargetAndALoopOfLinksIsRefused)
{
    ScratchFolder folder;
    std::filesystem::create_symlink("target.txt", folder / "link.txt");
    EXPECT_TRUE(replace_file(folder / "link.txt", "made"));
    EXPECT_EQ(folder.contents("target.txt"), "made");

    // Each link names the other, so following them never arrives at a file. The refusal must come
    // while looking, before anything is created.
    std::filesystem::create_symlink("b", folder / "a");
    std::filesystem::create_symlink("a", folder / "b");
    Expected<void, FileError> replaced = replace_file(folder / "a", "never");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().step, FileStep::look);
    EXPECT_EQ(replaced.error().error_number, ELOOP);
    EXPECT_TRUE(S_ISLNK(status_of(folder / "a").st_mode));
}

TEST(ReplaceFile, AStepThatFailsLeavesTheOldFileAndNoTemporary)
{
    ScratchFolder folder;
    // The folder itself is missing, so the temporary cannot be made and the old file's place is
    // never reached.
    Expected<void, FileError> replaced = replace_file(folder / "gone" / "x.txt", "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().step, FileStep::create);
    EXPECT_EQ(replaced.error().error_number, ENOENT);

    // A folder stands in the file's place, which only the rename runs into. By then the temporary
    // exists, so the listing at the end also shows that it was removed after the failure.
    std::filesystem::create_directory(folder / "Pegola.cfg");
    folder.put("Pegola.cfg/inside", "kept");
    replaced = replace_file(folder / "Pegola.cfg", "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().step, FileStep::replace);
    EXPECT_EQ(replaced.error().error_number, EISDIR);
    EXPECT_EQ(folder.contents("Pegola.cfg/inside"), "kept");
    EXPECT_EQ(folder.names(), Names{"Pegola.cfg"});
}

TEST(ReplaceFile, TheFolderIsSyncedAfterTheRenameSoTheNewFileSurvivesAPowerCut)
{
    ScratchFolder folder;
    folder.put("PEGOLA.dat", "old");
    // Inode and device together identify the folder, so the observer can tell its sync from that
    // of the new file. Renaming inside the folder does not change them.
    struct stat folder_status = status_of(folder.path);
    int folder_syncs = 0;
    std::string seen_at_folder_sync;
    fsync_observer() = [&](int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return;
        if (info.st_ino != folder_status.st_ino || info.st_dev != folder_status.st_dev) return;
        ++folder_syncs;
        // Read through the file's name during the sync: a folder synced too early would still give
        // "old" here.
        seen_at_folder_sync = folder.contents("PEGOLA.dat");
    };
    Expected<void, FileError> replaced = replace_file(folder / "PEGOLA.dat", "new");
    fsync_observer() = nullptr;
    EXPECT_TRUE(replaced);
    EXPECT_EQ(folder_syncs, 1);
    EXPECT_EQ(seen_at_folder_sync, "new") << "the folder is synced once the rename is in it";
}

TEST(ReplaceFile, AFolderThatRefusesATemporaryFailsUnlessWritingInPlaceIsAllowed)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "bbs");
    folder.put("bbs/Mono.BBS", "old mono bulletin");
    ::chmod((folder / "bbs/Mono.BBS").c_str(), 0666);
    ::chmod((folder / "bbs").c_str(), 0555);
    const auto mono = folder / "bbs" / "Mono.BBS";

    // The folder is 0555 but the file 0666, so the process can write the file and still cannot
    // create a temporary beside it. The checks are made inside the function that runs without
    // privileges, and only 0 or 1 is handed back.
    int refused = testing::run_unprivileged([&] {
        Expected<void, FileError> replaced = replace_file(mono, "new");
        return !replaced && replaced.error().step == FileStep::create && replaced.error().error_number == EACCES ? 0
                                                                                                                 : 1;
    });
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(ScratchFolder::read(mono), "old mono bulletin");

    int in_place = testing::run_unprivileged([&] {
        return replace_file(mono, "new", {0644, WhenFolderRefuses::write_in_place}) ? 0 : 1;
    });
    EXPECT_EQ(in_place, 0);
    EXPECT_EQ(ScratchFolder::read(mono), "new");
    // Writing in place keeps the same file, so its mode stays, and the 0644 in the options does
    // not apply.
    EXPECT_EQ(folder.mode("bbs/Mono.BBS"), 0666u);

    // A file the process may not write either, or one that is not there, is the folder's refusal.
    ::chmod(mono.c_str(), 0644);
    // Now writing in place fails too. The error must still name the creation of the temporary as
    // the failed step, and a file that is missing must not be created by the fallback.
    int neither = testing::run_unprivileged([&] {
        Expected<void, FileError> replaced = replace_file(mono, "newer", {0644, WhenFolderRefuses::write_in_place});
        Expected<void, FileError> missing =
            replace_file(folder / "bbs" / "gone", "x", {0644, WhenFolderRefuses::write_in_place});
        return !replaced && replaced.error().step == FileStep::create && replaced.error().error_number == EACCES &&
                       !missing && missing.error().step == FileStep::create
                   ? 0
                   : 1;
    });
    EXPECT_EQ(neither, 0);
    EXPECT_EQ(ScratchFolder::read(mono), "new");
}

TEST(ReplaceFile, AFileThatHoldsExactlyTheBytesAlreadyIsLeftAsItIs)
{
    struct Case {
        const char* old_bytes;
        const char* new_bytes;
        bool replaced;
    };
    // The two dates differ in one byte at equal length, so comparing sizes is not enough. "old"
    // and "older" are tried both ways round, since comparing only the length of the shorter would
    // call them equal.
    const Case cases[] = {
        {"\"Ann Lee\",\"12-23-2026\",\" 10\"\r\n", "\"Ann Lee\",\"12-23-2026\",\" 10\"\r\n", false},
        {"", "", false},
        {"\"Ann Lee\",\"12-23-2026\",\" 10\"\r\n", "\"Ann Lee\",\"12-24-2026\",\" 10\"\r\n", true},
        {"old", "older", true},
        {"older", "old", true},
        {"x", "", true},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.put("PEGOLA.dat", c.old_bytes);
        // A day long past, so that a rewrite shows in the time as well as in the inode.
        const struct timespec long_ago[2] = {{978307200, 0}, {978307200, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "PEGOLA.dat").c_str(), long_ago, 0), 0);
        const struct stat before = status_of(folder / "PEGOLA.dat");
        int syncs = 0;
        // Counts every sync, of a file or a folder, because an unchanged file should cost neither.
        fsync_observer() = [&](int) { ++syncs; };
        Expected<void, FileError> replaced = replace_file(folder / "PEGOLA.dat", c.new_bytes);
        fsync_observer() = nullptr;
        EXPECT_TRUE(replaced);
        const struct stat after = status_of(folder / "PEGOLA.dat");
        EXPECT_EQ(folder.contents("PEGOLA.dat"), c.new_bytes);
        // The old file still exists while its successor is created, so the two cannot share an
        // inode number. Equal numbers mean that the file was not replaced.
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << c.old_bytes << " -> " << c.new_bytes;
        EXPECT_EQ(after.st_mtim.tv_sec != before.st_mtim.tv_sec, c.replaced) << c.old_bytes << " -> " << c.new_bytes;
        EXPECT_EQ(syncs != 0, c.replaced) << "a file left alone costs no sync";
        EXPECT_EQ(folder.names(), Names{"PEGOLA.dat"});
    }
}

// Looking at what the file holds must not open a FIFO for reading and wait there for a writer.
TEST(ReplaceFile, AFifoInTheFilesPlaceIsReplacedWithoutWaitingForAWriter)
{
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "mono.txt").c_str(), 0644), 0);
    pid_t child = ::fork();
    // The replacement runs in a child because a blocked open could not be given up here. If it
    // hangs, the alarm's signal kills the child, WIFEXITED is then false, and the test fails
    // instead of waiting.
    if (child == 0) {
        ::alarm(10);
        ::_exit(replace_file(folder / "mono.txt", "new") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child was stopped by its alarm";
    EXPECT_TRUE(S_ISREG(status_of(folder / "mono.txt").st_mode));
    EXPECT_EQ(folder.contents("mono.txt"), "new");
}

TEST(FolderSyncs, TheRenamesOfSeveralFilesShareOneSyncOfEachFolder)
{
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "bbs");
    std::filesystem::create_directories(folder / "quiet");
    for (const char* name : {"PEGOLA.dat", "champion.txt", "bbs/color.ans", "bbs/mono.txt", "quiet/mono.txt"})
        folder.put(name, "old");
    // The same folder by another name: a sysop's link to it, as "." is the door's folder by its full path.
    std::filesystem::create_directory_symlink("bbs", folder / "alias");
    std::vector<std::string> synced; // the folders, by name, in the order of their syncs
    fsync_observer() = [&](int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return;
        // Folders are matched by inode, so a sync made through alias is recorded as "bbs".
        for (const char* name : {".", "bbs", "quiet"})
            if (status_of(folder / name).st_ino == info.st_ino) synced.push_back(name);
    };
    {
        FolderSyncs syncs;
        EXPECT_TRUE(replace_file(folder / "PEGOLA.dat", "new player file", {}, syncs));
        EXPECT_TRUE(replace_file(folder / "bbs/color.ans", "new colour bulletin", {}, syncs));
        EXPECT_TRUE(replace_file(folder / "champion.txt", "new champion", {}, syncs));
        // These are the bytes the file already holds, so there is no rename and quiet is not added
        // to the folders to sync.
        EXPECT_TRUE(replace_file(folder / "quiet/mono.txt", "old", {}, syncs));
        EXPECT_TRUE(replace_file(folder / "alias/mono.txt", "new plain bulletin", {}, syncs));
        EXPECT_EQ(synced, Names{}) << "no folder synced before the last rename";
        EXPECT_EQ(folder.contents("PEGOLA.dat"), "new player file") << "each file whole and new before the sync";
        EXPECT_EQ(folder.contents("bbs/color.ans"), "new colour bulletin");
        syncs.sync_all();
        // The order is that of each folder's first rename: the player file puts the top folder
        // first, then the colour bulletin adds bbs. The champion file and the bulletin reached
        // through alias add nothing new.
        EXPECT_EQ(synced, (Names{".", "bbs"})) << "the unchanged file's folder owes nothing, and one folder by two "
                                                  "names is synced once";
        syncs.sync_all();
        EXPECT_EQ(synced, (Names{".", "bbs"})) << "a folder is synced once";
    }
    {
        synced.clear();
        // There is no sync_all in this block: the destructor has to make the sync that is still
        // owed. The observer is therefore removed only after the closing brace.
        FolderSyncs syncs;
        EXPECT_TRUE(replace_file(folder / "champion.txt", "newer champion", {}, syncs));
    }
    fsync_observer() = nullptr;
    EXPECT_EQ(synced, Names{"."}) << "a sync still owed when the save unwinds is made then";
}

TEST(RemoveAbandonedTemporaries, OnlyTheTemporariesOfTheGivenFilesGo)
{
    ScratchFolder folder;
    for (const char* name : {"PEGOLA.dat", ".PEGOLA.dat.123.tmp", ".PEGOLA.dat.9.tmp", ".PEGOLA.dat.x.tmp",
                             ".PEGOLA.dat..tmp", ".champion.txt.5.tmp", "PEGOLA.dat.1.tmp", ".mono.txt.7.tmp"})
        folder.put(name, "");
    // Only a leading dot, a given file's name, a number and .tmp make a match. The temporaries
    // numbered 123, 9 and 5 go; those with a letter or nothing for the number stay, as do the one
    // without the leading dot and the one of mono.txt, which was not given.
    remove_abandoned_temporaries({folder / "PEGOLA.dat", folder / "champion.txt"});
    EXPECT_EQ(folder.names(),
              (Names{".PEGOLA.dat..tmp", ".PEGOLA.dat.x.tmp", ".mono.txt.7.tmp", "PEGOLA.dat", "PEGOLA.dat.1.tmp"}));
}

} // namespace
} // namespace pegola::core
