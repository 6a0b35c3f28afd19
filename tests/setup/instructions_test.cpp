// Setup brings the instructions for callers into a folder that has none, from the data folder beside
// the program (or, from the build folder, the source tree), and never touches one that is there.
#include "run_setup.h"

#include <gtest/gtest.h>

#include <vector>

namespace pegola::setup::test {
namespace {

// The first line answers the menu; the other eight are the settings, which setup writes to
// Pegola.cfg in this order with CR LF line ends. A run that asked one question more would meet the
// end of its input.
constexpr std::string_view answers = "3\nNight Owl BBS\nAnn\nLee\n/bbs/node1/Door.sys\nNONE\nNONE\n30\nU\n";
const std::filesystem::path source_instructions = PEGOLA_SOURCE_DIR "/data/PEGOLA.HLP";

TEST(Instructions, CopiedOnlyWhereNoCopyExistsInAnyLetterCase)
{
    // Differs from the text setup would copy, so an overwritten file shows in its bytes.
    const std::string own = "The sysop's own instructions\r\n";
    const struct {
        std::string_view description;
        std::vector<std::string> own_files; // each holding own
        std::vector<std::string> links;     // to a file outside the folder
    } cases[] = {
        {"none there", {}, {}},
        {"PEGOLA.HLP there", {"PEGOLA.HLP"}, {}},
        {"in small letters", {"pegola.hlp"}, {}},
        {"in mixed case", {"Pegola.Hlp"}, {}},
        {"a link in another case", {}, {"pegola.HLP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        ScratchFolder elsewhere;
        // The link's target lies in another folder, so that it does not count among the entries of
        // the folder under test.
        put_file(elsewhere / "shared.hlp", own);
        for (const std::string& name : c.own_files) put_file(folder / name, own);
        for (const std::string& name : c.links)
            std::filesystem::create_symlink(elsewhere / "shared.hlp", folder / name);
        // True only for the first case; a file or a link under any spelling of the name must
        // prevent the copy.
        const bool expect_copy = c.own_files.empty() && c.links.empty();

        Outcome run = run_setup(folder.path(), answers);

        EXPECT_EQ(run.exit_status, 0) << run.err;
        std::set<std::string> expected{"board.txt", "Pegola.cfg", "PEGOLA.dat", "champion.txt"};
        expected.insert(c.own_files.begin(), c.own_files.end());
        expected.insert(c.links.begin(), c.links.end());
        if (expect_copy) expected.insert("PEGOLA.HLP");
        // The whole folder is compared, since on a file system that tells letter cases apart a
        // wrong copy would stand beside pegola.hlp under its own name and leave the sysop's file
        // intact.
        EXPECT_EQ(entries(folder.path()), expected);
        for (const std::string& name : c.own_files) EXPECT_EQ(file_bytes(folder / name), own);
        // is_symlink looks at the link itself, so a link that was replaced by a regular file fails
        // here; the check of shared.hlp below catches a write that went through the link.
        for (const std::string& name : c.links) EXPECT_TRUE(std::filesystem::is_symlink(folder / name));
        EXPECT_EQ(file_bytes(elsewhere / "shared.hlp"), own);
        if (expect_copy) {
            EXPECT_EQ(file_bytes(folder / "PEGOLA.HLP"), file_bytes(source_instructions));
            EXPECT_EQ(occurrences(run.out, "Copied " + source_instructions.string() + " into this folder.\n"), 1u)
                << run.out;
        } else {
            EXPECT_EQ(occurrences(run.out, "PEGOLA.HLP"), 0u) << "nothing said of a file left alone";
        }
    }
}

// The built program copied into an installation's layout under a scratch prefix: prefix/games/pegola-setup,
// its data folder prefix/share/games/pegola (not made).
struct InstalledSetup {
    InstalledSetup()
    {
        std::filesystem::create_directories(prefix / "games");
        std::filesystem::copy_file(built_setup_program, prefix / "games" / "pegola-setup");
        options.program = prefix / "games" / "pegola-setup";
    }
    // Must stay ahead of data, which is built from it: members are initialised in the order they
    // are declared. Its destructor removes the whole installation.
    ScratchFolder prefix;
    RunOptions options;
    // canonical needs a path that exists, so it is applied to the prefix alone and the folders not
    // yet made are appended. Setup's messages are compared with this path, which has to be the
    // resolved one even if the temporary folder is reached through a link.
    const std::filesystem::path data = std::filesystem::canonical(prefix.path()) / "share" / "games" / "pegola";
};

TEST(Instructions, AnInstalledProgramTakesThemFromTheDataFolderBesideIt)
{
    InstalledSetup installed;
    ScratchFolder folder;
    std::filesystem::create_directories(installed.data);
    // A text of its own, so that the copy can only have come from the installation and not from
    // the source tree.
    put_file(installed.data / "PEGOLA.HLP", "Installed instructions\r\n");

    Outcome run = run_setup(folder.path(), answers, installed.options);

    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(file_bytes(folder / "PEGOLA.HLP"), "Installed instructions\r\n");
    EXPECT_EQ(occurrences(run.out, "Copied " + (installed.data / "PEGOLA.HLP").string() + " into this folder.\n"), 1u)
        << run.out;
}

TEST(Instructions, NoneToCopySaysWhereSetupLookedAndStillFinishes)
{
    InstalledSetup installed;
    ScratchFolder folder;

    // The data folder was not made, so there is nothing to copy. That is no failure of setup: the
    // exit status is still 0 and the configuration is complete, and only the message tells the
    // sysop.
    Outcome run = run_setup(folder.path(), answers, installed.options);

    EXPECT_EQ(run.exit_status, 0) << run.err;
    // An empty optional means that there is no such file; an empty copy would give an empty string
    // and fail.
    EXPECT_EQ(file_bytes(folder / "PEGOLA.HLP"), std::nullopt);
    EXPECT_EQ(file_bytes(folder / "Pegola.cfg"),
              "Night Owl BBS\r\nAnn\r\nLee\r\n/bbs/node1/Door.sys\r\nNONE\r\nNONE\r\n30\r\nU\r\n");
    EXPECT_EQ(occurrences(run.out, "No PEGOLA.HLP was found to copy in " + installed.data.string() +
                                       ": copy it into this folder, or callers who ask for the instructions meet "
                                       "an error.\n"),
              1u)
        << run.out;
    EXPECT_EQ(occurrences(run.out, source_instructions.string()), 0u)
        << "an installed program never looks at the source tree";
}

} // namespace
} // namespace pegola::setup::test
