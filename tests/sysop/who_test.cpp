#include <gtest/gtest.h>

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
    EXPECT_EQ(who_table({{"pid4711", "SYSOP", 999, "title", "00:00"}}), "NODE     CALLER  MINUTES  WHERE  SINCE\n"
                                                                        "pid4711  SYSOP   999      title  00:00\n");
}

} // namespace
} // namespace pegola::sysop
