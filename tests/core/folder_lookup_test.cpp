// Names found whatever their letter case, as the DOS boards the sysop's files come from wrote them.
#include "core/folder_lookup.h"

#include <gtest/gtest.h>

#include "tests/core/scratch_folder.h"

namespace pegola::core {
namespace {

using Names = std::vector<std::string>;

// Both calls run on one folder whose entries differ from the wanted name by case, by one character
// or by a longer ending, so a wrong match shows up as an extra name.
TEST(NamesInAnyCase, TheExactNameComesFirstThenTheOthersInByteOrder)
{
    testing::ScratchFolder folder;
    // boardXtxt would catch a lookup that lets the dot stand for any character, and board.txt.bak
    // one that compares only the beginning.
    for (const char* name : {"board.txt", "Board.txt", "BOARD.TXT", "boardXtxt", "board.txt.bak"}) folder.put(name, "");
    // A folder is listed like a file here; find_file_any_case is the one that passes folders over.
    std::filesystem::create_directory(folder / "BOARD.txt");
    std::error_code error;
    // Capitals have lower byte values: BOARD.TXT precedes BOARD.txt because T is 84 and t is 116,
    // and both precede Board.txt because O is 79 and o is 111.
    EXPECT_EQ(names_in_any_case(folder.path, "board.txt", error),
              (Names{"board.txt", "BOARD.TXT", "BOARD.txt", "Board.txt"}));
    EXPECT_FALSE(error);
    EXPECT_EQ(names_in_any_case(folder.path, "BOARD.TXT", error),
              (Names{"BOARD.TXT", "BOARD.txt", "Board.txt", "board.txt"}));
    // No match is an empty list with no error, unlike the unreadable folder in the next test.
    EXPECT_EQ(names_in_any_case(folder.path, "pegola.cfg", error), Names{});
    EXPECT_FALSE(error);
}

TEST(NamesInAnyCase, AFolderThatCannotBeReadSaysSo)
{
    testing::ScratchFolder folder;
    std::error_code error;
    EXPECT_EQ(names_in_any_case(folder / "gone", "x", error), Names{});
    EXPECT_EQ(error.value(), ENOENT);
}

TEST(FindFileAnyCase, OnlyOrdinaryFilesCountAndTheExactNameWins)
{
    testing::ScratchFolder folder;
    std::filesystem::create_directory(folder / "PEGOLA.DAT");
    EXPECT_EQ(find_file_any_case(folder.path, "PEGOLA.dat"), std::nullopt) << "a folder is no player file";
    folder.put("pegola.DAT", "");
    EXPECT_EQ(find_file_any_case(folder.path, "PEGOLA.dat"), folder / "pegola.DAT");
    folder.put("PEGOLA.dat", "");
    EXPECT_EQ(find_file_any_case(folder.path, "PEGOLA.dat"), folder / "PEGOLA.dat");
    std::filesystem::create_symlink("pegola.DAT", folder / "Pegola.Dat");
    // PEGOLA.DAt itself is absent and PEGOLA.DAT is a folder, so the first ordinary file in byte
    // order is PEGOLA.dat.
    EXPECT_EQ(find_file_any_case(folder.path, "PEGOLA.DAt"), folder / "PEGOLA.dat") << "byte order after the exact";
    EXPECT_EQ(find_file_any_case(folder.path, "Pegola.Dat"), folder / "Pegola.Dat") << "a link to a file counts";
}

TEST(ResolveAnyCase, APathThatNamesNoFileFindsItsOtherCaseOrStaysAsGiven)
{
    testing::ScratchFolder folder;
    folder.put("Color.SCR", "");
    EXPECT_EQ(resolve_any_case(folder / "color.scr"), folder / "Color.SCR");
    EXPECT_EQ(resolve_any_case(folder / "mono.bbs"), folder / "mono.bbs");
    EXPECT_EQ(resolve_any_case(folder / "gone" / "x"), folder / "gone" / "x");
    // A bare name has no folder part, and the current folder stands in for it.
    EXPECT_EQ(folder_of("x.txt"), ".");
    EXPECT_EQ(folder_of("/bbs/x.txt"), "/bbs");
}

} // namespace
} // namespace pegola::core
