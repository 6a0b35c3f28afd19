/*
 * Checks how the nodes' answers are laid out as a table, and how an answer is screened before it
 * is read. The screening returns a sentence to show the sysop when the door speaks another
 * protocol version, and an empty string otherwise.
 */
#include <gtest/gtest.h>

#include "door/terminal/console_protocol.h"
#include "sysop/node_console.h"
#include "sysop/who.h"

namespace pegola::sysop {
namespace {

TEST(WhoTable, ColumnsLineUpAsShownWhateverTheNamesBytes)
{
    // 0x82 and 0x93 are e acute and o circumflex in code page 437: two bytes of UTF-8 each, one column.
    EXPECT_EQ(who_table({{"1", "J\x82R\x93ME", 58, "menu", "14:02"}, {"12", "AL", -1, "instructions", "09:30"}}),
              "NODE  CALLER  MINUTES  WHERE         SINCE\n"
              "1     J\xc3\xa9R\xc3\xb4ME  58       menu          14:02\n"
              "12    AL      -1       instructions  09:30\n");
    // NODE widens to fit 'pid4711', seven characters and two blanks; the last column gets no
    // padding.
    EXPECT_EQ(who_table({{"pid4711", "SYSOP", 999, "title", "00:00"}}), "NODE     CALLER  MINUTES  WHERE  SINCE\n"
                                                                        "pid4711  SYSOP   999      title  00:00\n");
}

TEST(NodeAnswers, ADoorOfAnotherProtocolVersionIsSaidToBeOneAndNotRead)
{
    const std::string said = refusal_in("3", "version 7\n");
    EXPECT_NE(said.find("node 3's door speaks version 7 of the console protocol"), std::string::npos) << said;
    EXPECT_NE(said.find("this pegola-sysop version " + std::to_string(terminal::console_protocol::version)),
              std::string::npos)
        << said;
    EXPECT_EQ(refusal_in("3", "3\tJANE\t42\tgame\t14:02\n"), "") << "an answer is no refusal";
    // The word must be exactly 'version': one that merely begins so is no version line.
    EXPECT_EQ(refusal_in("3", "versions\n"), "");
}

} // namespace
} // namespace pegola::sysop
