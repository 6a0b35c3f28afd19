// The setup program end to end: the built binary in a scratch folder, answers on its standard input,
// and the bytes it leaves on disk and on the screen.
#include "run_setup.h"

#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace pegola::setup::test {
namespace {

// Drives the built setup binary from outside: a test makes a scratch folder, seeds it where
// earlier files matter, feeds one complete script to the program, and then compares exit status,
// screen text and folder content. The exit statuses checked are 0 for a finished run, 1 when the
// input ends early and 2 when a file cannot be written. A script is the menu answer, repeated
// after wrong ones, followed by eight configuration answers, so a miscounted line shifts what
// follows it. Scripts and piped screen text end lines with LF, while the files written use CR LF.
constexpr std::string_view menu_heading = "                       PEGOLA SETUP PROGRAM";
// The screen spells the name "Pegola.Cfg" while the file on disk is "Pegola.cfg". Stopped runs are
// checked for the absence of this line, so a change of wording must be made here too, or those
// checks would pass without proving anything.
constexpr std::string_view closing_line = "Your Pegola.Cfg File Was Created!";
// Compared with the whole of standard error, so nothing else may be printed there when the input
// ends early.
constexpr std::string_view not_finished =
    "Setup was not finished: the input ended before every question was answered. Pegola.cfg was not written.\n";

// One answer per line, each ended by Enter.
std::string typed(std::initializer_list<std::string_view> answers)
{
    // An empty answer becomes a bare LF, so typed({"2", "", "Ann"}) gives "2\n\nAnn\n". When the
    // list is the whole script, its first element is the menu choice.
    std::string input;
    for (std::string_view answer : answers) {
        input += answer;
        input += '\n';
    }
    return input;
}

// In the order the questions are asked. This must stay in step with eight_answers_file, which
// holds the same answers with CR LF in place of LF.
constexpr std::string_view eight_answers_typed =
    "Night Owl BBS\nAnn\nLee\n/bbs/node1/Door.sys\n/bbs/bull/color.ans\nNONE\n30\nU\n";

// The menu answers, each ended by Enter, then the eight answers above.
std::string menu_answers_then_eight(std::string_view menu_answers)
{
    // Only the last menu answer gets its Enter here; earlier ones bring their own. "6\n4"
    // therefore becomes the two lines "6" and "4" before the BBS name.
    return std::string(menu_answers) + "\n" + std::string(eight_answers_typed);
}

constexpr std::string_view eight_answers_file =
    "Night Owl BBS\r\nAnn\r\nLee\r\n/bbs/node1/Door.sys\r\n/bbs/bull/color.ans\r\nNONE\r\n30\r\nU\r\n";

// Uses local time rather than UTC, in the month-day-year form expected in the player file.
std::string today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Ten characters such as "12-20-2026" plus the terminating NUL; with a smaller buffer strftime
    // would fail and leave the text undefined.
    char text[11];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return text;
}

// The header-only player file of a new installation, dated on either side of a midnight during the run.
bool is_fresh_player_file(const std::optional<std::string>& bytes, const std::string& day_before,
                          const std::string& day_after)
{
    // A missing file is nullopt, which equals no string, so it gives false. For 12-20-2026 the
    // expected line is "","12-20-2026","" and CR LF, 20 bytes in all; the 16-byte limit in the
    // FileFailure test relies on that length.
    return bytes == "\"\",\"" + day_before + "\",\"\"\r\n" || bytes == "\"\",\"" + day_after + "\",\"\"\r\n";
}

// Run from the build folder, setup copies the instructions from the source tree.
constexpr std::string_view instructions_copied = "Copied " PEGOLA_SOURCE_DIR "/data/PEGOLA.HLP into this folder.\n";

// Three empty quoted fields; unlike the new player file, the champion file carries no date.
constexpr std::string_view fresh_champion_file = "\"\",\"\",\"\"\r\n";

TEST(SetupTranscript, ShowsEveryQuestionInOrderWithoutColourOffATerminal)
{
    ScratchFolder folder;
    Outcome run = run_setup(folder.path(), menu_answers_then_eight("3"));

    // The single blanks before some line ends are part of the expected output, and the prompt ends
    // without a line end.
    const std::string menu = " \n"
                             "                       PEGOLA SETUP PROGRAM\n"
                             "                  ---------------------------------\n"
                             " \n"
                             " \n"
                             "               Answer all Questions to setup Pegola\n"
                             " \n"
                             " \n"
                             "                Choose BBS software type your running.\n"
                             " \n"
                             "               1. Wildcat prior to V3.0 (or callinfo.bbs compatible)\n"
                             "               2. Spitfire (or SFDoors.dat compatible)\n"
                             "               3. GAP or WILDCAT 3.0+(or Door.sys compatible)\n"
                             "               4. PCBoard (or PCBoard.sys compatible)\n"
                             "               5. QuickBBS (or Dorinfox.def compatible)\n"
                             "                 ==>";
    // With input from a pipe nothing echoes the answers or their Enter, so each prompt is followed
    // directly by the next text: "Enter name of BBS : " runs straight into "Your first name : ".
    const std::string questions = " \n"
                                  "                   Configuration File Setup\n"
                                  "                   ------------------------\n"
                                  " \n"
                                  "Enter name of BBS : "
                                  "Your first name : "
                                  "Your Last name : "
                                  "Board Information File Path and Name \n"
                                  "This is the path to the following depending on BBS Software\n"
                                  "Wildcat prior to V3.0 --> Callinfo.bbs    Spitfire --> SFDoors.dat\n"
                                  "GAP or WILDCAT 3.0+ ----> Door.sys        PCBoard ---> PCBoard.sys\n"
                                  "QuickBBS -> DorinfoX.def (the X is 1 or 2 for whichever node)\n"
                                  " \n"
                                  "A proper example would be: C:\\Wildcat\\Callinfo.bbs\n"
                                  "File Path and Name =>"
                                  "Path to color bulletin (Ex: C:\\bulletin\\Color.SCR) or NONE : \n"
                                  "=>"
                                  "Path to mono Bulletin (Ex: C:\\Bulletin\\Mono.BBS) or NONE : \n"
                                  "=>"
                                  "Plays per Game allowed (25 to 35 is recommended!): "
                                  "Enter U for Unlimited Games per day or O for One Game per day\n"
                                  "=>";
    const std::string closing = " \n"
                                "Created PEGOLA.dat and champion.txt for a new installation.\n" +
                                std::string(instructions_copied) + "Your Pegola.Cfg File Was Created!\n";

    // Comparing the whole output also proves that no colour or clear-screen sequence is sent to a
    // pipe, since one extra byte would fail.
    EXPECT_EQ(run.out, menu + questions + closing);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
}

TEST(BoardChoice, EachChoiceWritesItsBoardFileAndTheConfiguration)
{
    // Choice 1 has no board file of its own: nullopt means that board.txt must not exist at all,
    // which is different from an empty file.
    const struct {
        std::string_view choice;
        std::optional<std::string> board_file;
    } cases[] = {
        {"1", std::nullopt}, {"2", "SPITFIRE\r\n"}, {"3", "GAP\r\n"}, {"4", "PCB\r\n"}, {"5", "QBBS\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        ScratchFolder folder;
        Outcome run = run_setup(folder.path(), menu_answers_then_eight(c.choice));

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(file_bytes(folder / "board.txt"), c.board_file);
        EXPECT_EQ(file_bytes(folder / "Pegola.cfg"), std::string(eight_answers_file));
        // These four files are left by a first run whatever the choice. Comparing the complete set
        // of names also catches files nobody expected.
        std::set<std::string> expected{"Pegola.cfg", "PEGOLA.dat", "champion.txt", "PEGOLA.HLP"};
        if (c.board_file) expected.insert("board.txt");
        EXPECT_EQ(entries(folder.path()), expected) << "no temporary file may be left";
    }
}

TEST(TypeMenu, AnyOtherAnswerThanOneToFiveShowsTheWholeMenuAgain)
{
    // The match is exact: a blank or tab beside the digit, a leading zero or a trailing letter
    // makes the answer wrong. "\r" gets its LF from the helper and so arrives as a CR LF line with
    // nothing before it, which counts as an empty answer.
    for (std::string_view wrong : {"1 ", " 1", "6", "0", "", "01", "2x", "q", "1\t", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(wrong)));
        ScratchFolder folder;
        // The wrong answer is followed by a valid 4. Were the wrong one accepted, "4" would be
        // taken as the BBS name, and both the menu count and the board file would differ.
        Outcome run = run_setup(folder.path(), menu_answers_then_eight(std::string(wrong) + "\n4"));

        EXPECT_EQ(occurrences(run.out, menu_heading), 2u);
        EXPECT_EQ(file_bytes(folder / "board.txt"), "PCB\r\n");
        EXPECT_EQ(run.exit_status, 0);
    }
}

TEST(TypeMenu, RepeatsForEveryWrongAnswerInARow)
{
    ScratchFolder folder;
    Outcome run = run_setup(folder.path(), menu_answers_then_eight("1 \n6\n\n2"));

    // The script holds the four menu answers "1 ", "6", "" and "2"; three are wrong, so the menu
    // shows four times, and the questions follow only once.
    EXPECT_EQ(occurrences(run.out, menu_heading), 4u);
    EXPECT_EQ(occurrences(run.out, "Configuration File Setup"), 1u);
    EXPECT_EQ(file_bytes(folder / "board.txt"), "SPITFIRE\r\n");
    EXPECT_EQ(run.exit_status, 0);
}

TEST(Answers, ReachTheConfigurationFileAsTyped)
{
    // Answers are kept to 255 bytes. Of these 300 the last 45 must be thrown away, not left in the
    // input where they would become the answer to the next question.
    const std::string long_name(300, 'x');
    // Far above the limit, to show that the rest of a long line is discarded up to its Enter
    // however much of it there is.
    const std::string very_long_name(5000, 'z');
    // Sits exactly on the limit. Its script ends the line with CR LF, so 256 bytes come before the
    // LF; the CR must not count towards the 255 or end up in the file.
    const std::string full_name(255, 'y');
    // Answers are stored unchecked and unchanged, including blanks, letter case, quotes and bytes
    // above 127. Only the line end is altered: a CR just before the LF is dropped, a CR elsewhere
    // stays, and each answer is written with CR LF. The eighth answer may end at the end of the
    // input instead of at an Enter, and whatever follows it is not read as an answer.
    const struct {
        std::string_view description;
        std::string input;
        std::string configuration_file;
    } cases[] = {
        {"leading and trailing blanks are kept",
         typed({"2", " Night Owl ", "  Ann", "Lee  ", " /bbs/Door.sys", "NONE ", " none", " 30 ", " U"}),
         " Night Owl \r\n  Ann\r\nLee  \r\n /bbs/Door.sys\r\nNONE \r\n none\r\n 30 \r\n U\r\n"},
        {"a script with CR LF line ends, the menu answer included",
         "2\r\nNight Owl BBS\r\nAnn\r\nLee\r\n/bbs/node1/Door.sys\r\n/bbs/bull/color.ans\r\nNONE\r\n30\r\nU\r\n",
         std::string(eight_answers_file)},
        {"empty answers", typed({"2", "", "", "", "", "", "", "", ""}), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
        {"commas, quotes, backslashes and letter case",
         typed({"2", "Owl, \"The\" BBS", "aNN", "LEE", "C:\\BBS\\DOOR.SYS", "none", "None", "&H1E", "u"}),
         "Owl, \"The\" BBS\r\naNN\r\nLEE\r\nC:\\BBS\\DOOR.SYS\r\nnone\r\nNone\r\n&H1E\r\nu\r\n"},
        {"code page 437 bytes", typed({"2", "\xB0\xB1\xB2 Owl \xDB", "Ann", "Lee", "D", "C", "M", "30", "O"}),
         "\xB0\xB1\xB2 Owl \xDB\r\nAnn\r\nLee\r\nD\r\nC\r\nM\r\n30\r\nO\r\n"},
        {"an answer longer than 255 bytes is cut, the next answer is whole",
         typed({"2", long_name, "Ann", "Lee", "D", "C", "M", "30", "U"}),
         std::string(255, 'x') + "\r\nAnn\r\nLee\r\nD\r\nC\r\nM\r\n30\r\nU\r\n"},
        {"an answer of thousands of bytes is cut as well",
         typed({"2", very_long_name, "Ann", "Lee", "D", "C", "M", "30", "U"}),
         std::string(255, 'z') + "\r\nAnn\r\nLee\r\nD\r\nC\r\nM\r\n30\r\nU\r\n"},
        {"an answer of exactly 255 bytes is whole, its CR dropped",
         "2\n" + full_name + "\r\n" + typed({"Ann", "Lee", "D", "C", "M", "30", "U"}),
         full_name + "\r\nAnn\r\nLee\r\nD\r\nC\r\nM\r\n30\r\nU\r\n"},
        {"a CR inside an answer is kept", typed({"2", "Night\rOwl", "Ann", "Lee", "D", "C", "M", "30", "U"}),
         "Night\rOwl\r\nAnn\r\nLee\r\nD\r\nC\r\nM\r\n30\r\nU\r\n"},
        {"a last answer without Enter still counts", typed({"2", "Owl", "Ann", "Lee", "D", "C", "M", "30"}) + "U",
         "Owl\r\nAnn\r\nLee\r\nD\r\nC\r\nM\r\n30\r\nU\r\n"},
        {"lines after the eighth answer are ignored",
         typed({"2", "Owl", "Ann", "Lee", "D", "C", "M", "30", "U", "extra", "more"}),
         "Owl\r\nAnn\r\nLee\r\nD\r\nC\r\nM\r\n30\r\nU\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        Outcome run = run_setup(folder.path(), c.input);

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(file_bytes(folder / "Pegola.cfg"), c.configuration_file);
        // Every script here starts with choice 2, so this also shows that a menu answer ending in
        // CR LF is recognised.
        EXPECT_EQ(file_bytes(folder / "board.txt"), "SPITFIRE\r\n");
    }
}

TEST(Rerun, ASecondRunReplacesBothFilesWithoutAsking)
{
    ScratchFolder folder;
    Outcome first = run_setup(folder.path(), menu_answers_then_eight("2"));
    ASSERT_EQ(first.exit_status, 0);
    // Taken after the first run, so that the second can be held to leaving both data files byte
    // for byte as they were.
    const std::optional<std::string> player_file = file_bytes(folder / "PEGOLA.dat");
    const std::optional<std::string> champion_file = file_bytes(folder / "champion.txt");

    // Choice and answers all differ from the first run, so any line left over from the old files
    // would show.
    Outcome second =
        run_setup(folder.path(), typed({"5", "Owl II", "Bo", "Ray", "/bbs/DORINFO1.DEF", "NONE", "NONE", "25", "O"}));

    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(file_bytes(folder / "board.txt"), "QBBS\r\n");
    EXPECT_EQ(file_bytes(folder / "Pegola.cfg"),
              "Owl II\r\nBo\r\nRay\r\n/bbs/DORINFO1.DEF\r\nNONE\r\nNONE\r\n25\r\nO\r\n");
    // Needed beside the byte comparison: a player file created afresh on the same day would have
    // the same content, and only the message would give it away.
    EXPECT_EQ(occurrences(second.out, "for a new installation"), 0u);
    EXPECT_EQ(file_bytes(folder / "PEGOLA.dat"), player_file);
    EXPECT_EQ(file_bytes(folder / "champion.txt"), champion_file);
    EXPECT_EQ(entries(folder.path()),
              (std::set<std::string>{"board.txt", "Pegola.cfg", "PEGOLA.dat", "champion.txt", "PEGOLA.HLP"}));
}

TEST(Rerun, ChoiceOneLeavesAnEarlierBoardFileAsItWas)
{
    // The content of the earlier file must not matter, neither an unusual second line nor an empty
    // file.
    for (std::string_view earlier : {"PCB\r\n", "gap\r\nsecond line\r\n", ""}) {
        SCOPED_TRACE(testing::PrintToString(std::string(earlier)));
        ScratchFolder folder;
        put_file(folder / "board.txt", earlier);
        put_file(folder / "Pegola.cfg", "Old BBS\r\nA\r\nB\r\nC\r\nD\r\nE\r\n10\r\nO\r\n");

        Outcome run = run_setup(folder.path(), menu_answers_then_eight("1"));

        EXPECT_EQ(run.exit_status, 0);
        // Wrapping the expected text in a string makes the empty case strict: the file must still
        // exist with no bytes, as nullopt would not be equal.
        EXPECT_EQ(file_bytes(folder / "board.txt"), std::string(earlier));
        EXPECT_EQ(file_bytes(folder / "Pegola.cfg"), std::string(eight_answers_file));
    }
}

// A folder copied from a DOS board holds its files in capitals; the door reads them whatever their
// case, so an old copy beside the new one must not survive.
TEST(Rerun, TheBoardFileAndConfigurationAreReplacedWhateverTheirLetterCaseAndOtherCopiesGo)
{
    const std::string old_cfg = "Old BBS\r\nA\r\nB\r\nC\r\nD\r\nE\r\n10\r\nO\r\n";
    const std::string new_cfg(eight_answers_file);
    // An exact name is used if present; otherwise the first matching name in byte order is.
    // Capitals sort before small letters, so BOARD.TXT comes before Board.txt, and PEGOLA.cfg
    // before pegola.CFG. The chosen file keeps its name and gets the new content, and the other
    // spellings are removed. Choice 1 writes no board file and so removes none either. The folder
    // must be on a file system that tells letter case apart, or the seeded copies would fall
    // together.
    const struct {
        const char* description;
        std::map<std::string, std::string> before;
        const char* choice;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"capitals only: replaced under their own names",
         {{"BOARD.TXT", "PCB\r\n"}, {"PEGOLA.CFG", old_cfg}},
         "3",
         {{"BOARD.TXT", "GAP\r\n"}, {"PEGOLA.CFG", new_cfg}}},
        {"the exact names win and every other copy goes",
         {{"BOARD.TXT", "PCB\r\n"},
          {"board.txt", "QBBS\r\n"},
          {"Board.Txt", "GAP\r\n"},
          {"PEGOLA.CFG", old_cfg},
          {"Pegola.cfg", old_cfg}},
         "2",
         {{"board.txt", "SPITFIRE\r\n"}, {"Pegola.cfg", new_cfg}}},
        {"neither exact: the first in byte order stays",
         {{"Board.txt", "PCB\r\n"}, {"BOARD.TXT", "QBBS\r\n"}, {"pegola.CFG", old_cfg}, {"PEGOLA.cfg", old_cfg}},
         "4",
         {{"BOARD.TXT", "PCB\r\n"}, {"PEGOLA.cfg", new_cfg}}},
        {"choice 1 leaves a board file in any case as it was",
         {{"BOARD.TXT", "PCB\r\n"}, {"board.TXT", "GAP\r\n"}, {"PEGOLA.CFG", old_cfg}},
         "1",
         {{"BOARD.TXT", "PCB\r\n"}, {"board.TXT", "GAP\r\n"}, {"PEGOLA.CFG", new_cfg}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        for (const auto& [name, bytes] : c.before) put_file(folder / name, bytes);

        Outcome run = run_setup(folder.path(), menu_answers_then_eight(c.choice));

        EXPECT_EQ(run.exit_status, 0) << run.err;
        // The data files and the instructions appear in every case because none of them is seeded;
        // the names from the after map are added below.
        std::set<std::string> names{"PEGOLA.dat", "champion.txt", "PEGOLA.HLP"};
        for (const auto& [name, bytes] : c.after) {
            names.insert(name);
            EXPECT_EQ(file_bytes(folder / name), bytes) << name;
        }
        // Equality of the full sets is what proves that the other spellings are gone, since the
        // loop above looks only at files that should remain.
        EXPECT_EQ(entries(folder.path()), names);
    }
}

TEST(Rerun, ABoardFileThatIsALinkHasItsTargetReplacedAndAFolderInAnotherCaseIsLeftAlone)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "shared");
    put_file(folder / "shared" / "board.txt", "PCB\r\n");
    // The relative target is resolved from the folder holding the link, so it points to the file
    // in "shared" whatever the scratch folder's path is.
    std::filesystem::create_symlink("shared/board.txt", folder / "BOARD.TXT");
    // This name also matches in another letter case, but it is a folder, so it must be neither
    // written to nor cleared away as an old copy.
    std::filesystem::create_directory(folder / "Board.txt");

    Outcome run = run_setup(folder.path(), menu_answers_then_eight("3"));

    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Renaming a finished file over the link itself would turn it into a regular file and leave
    // the target old; the new bytes have to reach the target while the link survives.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "BOARD.TXT"));
    EXPECT_EQ(file_bytes(folder / "shared" / "board.txt"), "GAP\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Board.txt"));
    EXPECT_EQ(entries(folder.path()), (std::set<std::string>{"BOARD.TXT", "Board.txt", "shared", "Pegola.cfg",
                                                             "PEGOLA.dat", "champion.txt", "PEGOLA.HLP"}));
}

TEST(DataFiles, FirstCopiesAreCreatedOnlyWhereNoneExistInAnyLetterCase)
{
    const std::string players = "\"Bob Ray\",\"11-30-2026\",\" 2000\"\r\n\"Ann Lee\",\"12-20-2026\",\" 1500\"\r\n";
    const std::string champion = "\"Bob Ray\",\"11-29-2026\",\" 4000\"\r\n";
    // The player file and the champion file are judged separately, and existence in any letter
    // case is enough: an empty PEGOLA.dat still counts as present and is not filled. The created
    // line names just the files made, and is missing altogether when both were there.
    const struct {
        std::string_view description;
        std::vector<std::pair<std::string, std::string>> existing;
        bool player_file_created;
        bool champion_file_created;
        std::string_view created_line;
    } cases[] = {
        {"a new installation", {}, true, true, "Created PEGOLA.dat and champion.txt for a new installation.\n"},
        {"both files there", {{"PEGOLA.dat", players}, {"champion.txt", champion}}, false, false, ""},
        {"only the player file there",
         {{"PEGOLA.dat", players}},
         false,
         true,
         "Created champion.txt for a new installation.\n"},
        {"the player file in small letters",
         {{"pegola.dat", players}},
         false,
         true,
         "Created champion.txt for a new installation.\n"},
        {"the champion file in capitals",
         {{"CHAMPION.TXT", champion}},
         true,
         false,
         "Created PEGOLA.dat for a new installation.\n"},
        {"an empty player file", {{"PEGOLA.dat", ""}, {"Champion.Txt", champion}}, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        // Choice 1 is used for every case, so board.txt is not among the expected names.
        std::set<std::string> expected_entries{"Pegola.cfg", "PEGOLA.HLP"};
        for (const auto& [name, bytes] : c.existing) {
            put_file(folder / name, bytes);
            expected_entries.insert(name);
        }
        if (c.player_file_created) expected_entries.insert("PEGOLA.dat");
        if (c.champion_file_created) expected_entries.insert("champion.txt");

        // The date is read on both sides of the run, because the program may write its own date
        // just before or just after midnight.
        const std::string day_before = today();
        Outcome run = run_setup(folder.path(), menu_answers_then_eight("1"));
        const std::string day_after = today();

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(entries(folder.path()), expected_entries);
        for (const auto& [name, bytes] : c.existing)
            EXPECT_EQ(file_bytes(folder / name), bytes) << name << " must stay as it was";
        if (c.player_file_created) {
            EXPECT_TRUE(is_fresh_player_file(file_bytes(folder / "PEGOLA.dat"), day_before, day_after))
                << testing::PrintToString(file_bytes(folder / "PEGOLA.dat"));
        }
        if (c.champion_file_created) {
            EXPECT_EQ(file_bytes(folder / "champion.txt"), std::string(fresh_champion_file));
        }
        // When nothing was created, created_line is empty and the copied line must follow the
        // blank line directly, with no gap or stray text.
        const std::string ending =
            " \n" + std::string(c.created_line) + std::string(instructions_copied) + std::string(closing_line) + "\n";
        EXPECT_TRUE(run.out.ends_with(ending)) << run.out;
    }
}

TEST(Permissions, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode)
{
    // New files get 0666 less the umask: 022 gives 0644 and 077 gives 0600. In the last case the
    // earlier files have 0640 and must keep it, although a new file under the same umask would get
    // 0644; the data files, new in that run, do get 0644.
    const struct {
        std::string_view description;
        mode_t umask;
        mode_t earlier_mode; // of an earlier board.txt and Pegola.cfg; 0 for none
        mode_t replaced_mode;
        mode_t created_mode;
    } cases[] = {
        {"umask 022", 022, 0, 0644, 0644},
        {"umask 077", 077, 0, 0600, 0600},
        {"earlier files readable by the group", 022, 0640, 0640, 0644},
    };
    auto mode_of = [](const std::filesystem::path& file) {
        struct stat status {};
        // The mask strips the file type and keeps the permission bits. A file that cannot be
        // examined yields 07777, which no case expects, so a missing file fails the comparison.
        return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        if (c.earlier_mode != 0) {
            for (const char* name : {"board.txt", "Pegola.cfg"}) {
                put_file(folder / name, "old\r\n");
                ::chmod((folder / name).c_str(), c.earlier_mode);
            }
        }
        RunOptions options;
        options.umask = c.umask;
        Outcome run = run_setup(folder.path(), menu_answers_then_eight("3"), options);

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(mode_of(folder / "board.txt"), c.replaced_mode);
        EXPECT_EQ(mode_of(folder / "Pegola.cfg"), c.replaced_mode);
        EXPECT_EQ(mode_of(folder / "PEGOLA.dat"), c.created_mode);
        EXPECT_EQ(mode_of(folder / "champion.txt"), c.created_mode);
    }
}

// A lock file that other users may open lets any of them hold up every node's save: setup, where the sysop
// looks, says so and how to mend it, and leaves it as it is (a door may be running).
TEST(Permissions, ALockFileOpenToOtherUsersIsSaidAndLeftAlone)
{
    // 0644 lets other users read the file, which is enough to open it; 0660 gives them nothing, so
    // group access alone must not bring the message.
    for (mode_t mode : {0644, 0660}) {
        SCOPED_TRACE(mode);
        ScratchFolder folder;
        put_file(folder / "PEGOLA.lck", "");
        ::chmod((folder / "PEGOLA.lck").c_str(), mode);
        Outcome run = run_setup(folder.path(), menu_answers_then_eight("3"));
        EXPECT_EQ(run.exit_status, 0);
        const bool said = run.out.find("PEGOLA.lck is open to users outside the folder's owner and group (its mode "
                                       "0644 lets every user open it): any of them can hold up every node's save; "
                                       "remove it while no node is in the door") != std::string::npos;
        // The message has to appear for 0644 and stay away for 0660, and in neither case does it
        // change the exit status.
        EXPECT_EQ(said, mode == 0644) << run.out;
        struct stat status {};
        ASSERT_EQ(::stat((folder / "PEGOLA.lck").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

TEST(FileFailure, StopsWithTheErrorCodeAndLeavesNoHalfFile)
{
    RunOptions folder_removed;
    folder_removed.working_folder = WorkingFolder::RemovedAfterEntering;
    RunOptions ten_bytes;
    // A limit on file size stands in for a full disk. "SPITFIRE\r\n" is exactly 10 bytes and still
    // fits, whereas the first line of Pegola.cfg alone needs 15, so the failure falls on the
    // second file.
    ten_bytes.file_size_limit = 10;
    RunOptions sixteen_bytes;
    // Eight empty answers make a Pegola.cfg of 8 x 2 = 16 bytes, which just fits; the 20-byte
    // player file after it does not.
    sixteen_bytes.file_size_limit = 16;
    const std::string empty_answers = typed({"", "", "", "", "", "", "", ""});

    // The cases follow the order of writing: board file, Pegola.cfg, player file. A failure stops
    // the run at that file, and files completed before it stay, so a failed Pegola.cfg leaves the
    // new board.txt behind. The file being written when the failure comes must not remain, in part
    // or under a temporary name.
    const struct {
        std::string_view description;
        std::string input;
        std::vector<std::string> directories; // standing where a file is to go
        RunOptions options;
        std::string_view report;
        std::set<std::string> left;
        std::optional<std::string> board_file;
        std::optional<std::string> configuration_file;
    } cases[] = {
        {"working folder removed, board file first",
         menu_answers_then_eight("3"),
         {},
         folder_removed,
         "Error 76 writing board.txt: No such file or directory. Setup stopped.\n",
         {},
         std::nullopt,
         std::nullopt},
        {"working folder removed, no board file for choice 1",
         menu_answers_then_eight("1"),
         {},
         folder_removed,
         "Error 76 writing Pegola.cfg: No such file or directory. Setup stopped.\n",
         {},
         std::nullopt,
         std::nullopt},
        {"a folder named board.txt",
         menu_answers_then_eight("2"),
         {"board.txt"},
         {},
         "Error 75 writing board.txt: Is a directory. Setup stopped.\n",
         {"board.txt"},
         std::nullopt,
         std::nullopt},
        {"a folder named Pegola.cfg, the board file stays",
         menu_answers_then_eight("5"),
         {"Pegola.cfg"},
         {},
         "Error 75 writing Pegola.cfg: Is a directory. Setup stopped.\n",
         {"board.txt", "Pegola.cfg"},
         "QBBS\r\n",
         std::nullopt},
        {"disk full in the middle of Pegola.cfg",
         menu_answers_then_eight("2"),
         {},
         ten_bytes,
         "Error 61 writing Pegola.cfg: File too large. Setup stopped.\n",
         {"board.txt"},
         "SPITFIRE\r\n",
         std::nullopt},
        {"disk full at the player file, Pegola.cfg stays",
         "1\n" + empty_answers,
         {},
         sixteen_bytes,
         "Error 61 writing PEGOLA.dat: File too large. Setup stopped.\n",
         {"Pegola.cfg"},
         std::nullopt,
         "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        for (const std::string& name : c.directories) {
            std::filesystem::create_directory(folder / name);
            // Gives the folder some content, so that the check at the end can tell an untouched
            // folder from one that was removed and made again.
            put_file(folder / name / "inside", "x");
        }

        Outcome run = run_setup(folder.path(), c.input, c.options);

        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.err, c.report);
        EXPECT_EQ(occurrences(run.out, closing_line), 0u);
        EXPECT_EQ(entries(folder.path()), c.left) << "no temporary file may be left";
        // A folder of that name also reads as nullopt because it is not a regular file; the
        // comparison of names above shows that it is still there.
        EXPECT_EQ(file_bytes(folder / "board.txt"), c.board_file);
        EXPECT_EQ(file_bytes(folder / "Pegola.cfg"), c.configuration_file);
        for (const std::string& name : c.directories) EXPECT_EQ(file_bytes(folder / name / "inside"), "x");
    }
}

TEST(InputEnds, EarlyEndStopsWithoutWritingMore)
{
    // The board file is written as soon as the menu is answered, but Pegola.cfg only once all
    // eight answers are in, so seven answers leave board.txt alone in the folder. A last line
    // without Enter counts if it has bytes; an end with no bytes does not. "6\n\n" is two wrong
    // answers, so a third menu is shown before the end is met.
    const struct {
        std::string_view description;
        std::string input;
        std::size_t menus_shown;
        std::set<std::string> left;
        std::optional<std::string> board_file;
    } cases[] = {
        {"no input at all", "", 1, {}, std::nullopt},
        {"only wrong menu answers", "6\n\n", 3, {}, std::nullopt},
        {"choice 1 and no more", "1\n", 1, {}, std::nullopt},
        {"a menu answer without Enter is still an answer", "3", 1, {"board.txt"}, "GAP\r\n"},
        {"seven of the eight answers",
         typed({"4", "Owl", "Ann", "Lee", "D", "C", "M", "30"}),
         1,
         {"board.txt"},
         "PCB\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScratchFolder folder;
        Outcome run = run_setup(folder.path(), c.input);

        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, not_finished);
        EXPECT_EQ(occurrences(run.out, menu_heading), c.menus_shown);
        EXPECT_EQ(occurrences(run.out, closing_line), 0u);
        // Prompts such as "==>" leave the cursor in mid-line, so the program has to end that line
        // itself before reporting on standard error.
        EXPECT_TRUE(run.out.ends_with("\n")) << "the report starts on a line of its own";
        EXPECT_EQ(entries(folder.path()), c.left);
        EXPECT_EQ(file_bytes(folder / "board.txt"), c.board_file);
    }
}

TEST(Terminal, ColoursAndClearedScreensReachATerminal)
{
    ScratchFolder folder;
    // One wrong answer before the 3 gives two menus and one set of questions, which is where the
    // counts 3, 2 and 1 below come from.
    Outcome run = run_setup_on_terminal(folder.path(), menu_answers_then_eight("6\n3"));

    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(file_bytes(folder / "board.txt"), "GAP\r\n");
    EXPECT_EQ(file_bytes(folder / "Pegola.cfg"), std::string(eight_answers_file));

    // The terminal turns each LF into CR LF on the way out.
    const struct {
        std::string_view what;
        std::string_view bytes;
        std::size_t times;
    } expected[] = {
        {"cleared screen for two menus and the questions", "\x1b[2J\x1b[H", 3},
        {"yellow heading", "\x1b[2J\x1b[H\x1b[0;1;33m \r\n                       PEGOLA SETUP PROGRAM\r\n", 2},
        {"bright white rule", "\x1b[0;1;37m                  ---------------------------------\r\n", 2},
        {"yellow choices", "\x1b[0;1;33m \r\n \r\n                Choose BBS software type your running.\r\n", 2},
        {"bright white menu prompt", "\x1b[0;1;37m                 ==>", 2},
        {"yellow questions heading", "\x1b[0;1;33m                   Configuration File Setup\r\n\x1b[0;1;37m", 1},
        {"cyan name questions", "\x1b[0;36mEnter name of BBS : ", 1},
        {"bright white drop-file help", "\x1b[0;1;37mBoard Information File Path and Name \r\n", 1},
        {"cyan example", "\x1b[0;36mA proper example would be: C:\\Wildcat\\Callinfo.bbs\r\n", 1},
        {"bright white prompt, cyan answer", "\x1b[0;1;37mFile Path and Name =>\x1b[0;36m", 1},
        {"magenta closing, then the terminal's own colours",
         " \r\nCreated PEGOLA.dat and champion.txt for a new installation.\r\n"
         "Copied " PEGOLA_SOURCE_DIR "/data/PEGOLA.HLP into this folder.\r\n"
         "\x1b[0;35mYour Pegola.Cfg File Was Created!\r\n\x1b[0m",
         1},
    };
    // Each pattern joins a colour sequence to the text beside it, so the count also proves that
    // the colour changes at the right place. The sequences begin with 0, which clears the bold of
    // the one before; without it the cyan after bright white would come out bright.
    for (const auto& e : expected) EXPECT_EQ(occurrences(run.out, e.bytes), e.times) << e.what;
    // The reset has to be the last thing sent, or whatever the terminal shows after the program
    // ends would still be magenta.
    EXPECT_TRUE(run.out.ends_with("\x1b[0m"));
}

} // namespace
} // namespace pegola::setup::test
