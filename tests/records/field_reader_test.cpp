/*
 * Pins down how FieldReader cuts a run of bytes into fields and groups them into records. The
 * parameterised cases drain a reader field by field through all_fields; the later tests ask for
 * whole records and check the failure raised when the bytes run out in the middle of one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/base/run_time_failure.h"
#include "door/records/field_reader.h"

namespace pegola::records {
namespace {

// Asks at_end before each field, so trailing empty lines and the DOS end mark must already count
// as the end there, or an extra field would be asked for.
std::vector<std::string> all_fields(std::string_view bytes)
{
    FieldReader reader(bytes);
    std::vector<std::string> fields;
    while (!reader.at_end()) fields.push_back(reader.next_field());
    return fields;
}

// The label is used only in the failure message; the fields are compared in order and in number.
struct StreamCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> fields;
};

class FieldStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FieldStream, ReadsTheFields) { EXPECT_EQ(all_fields(GetParam().bytes), GetParam().fields) << GetParam().what; }

// The last case shows that a doubled quote is not an escape: in "B""C" the value ends at the
// second quote, and the rest up to the comma is dropped, leaving B.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldStream,
    ::testing::Values(
        StreamCase{"quoted fields keep commas and blanks",
                   "\"Smith, John \",\"12-01-2026\",\" 5\"\r\n",
                   {"Smith, John ", "12-01-2026", " 5"}},
        StreamCase{
            "unquoted fields lose their leading blanks only", "BOB,12-01-2026, 5 \r\n", {"BOB", "12-01-2026", "5 "}},
        StreamCase{"blanks around a quoted field are skipped", "  \"A\"  ,  \"B\" ,\"C\"\r\n", {"A", "B", "C"}},
        StreamCase{"a lone LF ends a line", "A,B,C\nD,E,F\n", {"A", "B", "C", "D", "E", "F"}},
        StreamCase{"a lone CR ends a field like a comma", "A\rB\rC\r\n", {"A", "B", "C"}},
        StreamCase{"a line end inside quotes is part of the value", "\"A\r\nB\",x,y\r\n", {"A\r\nB", "x", "y"}},
        StreamCase{"a record may run over several lines", "\"A\"\r\n\"B\"\r\n\"C\"\r\n", {"A", "B", "C"}},
        StreamCase{"empty quoted fields", "\"\",\"\",\"\"\r\n", {"", "", ""}},
        StreamCase{"a missing last line end", "A,B,C", {"A", "B", "C"}},
        StreamCase{"an unclosed quote runs to the end", "A,B,\"C", {"A", "B", "C"}},
        StreamCase{"trailing empty lines and a DOS end mark are the end", "A,B,C\r\n\r\n \r\n\x1a", {"A", "B", "C"}},
        StreamCase{"bytes after a closing quote are dropped", "\"A\"x y,\"B\"\"C\",D\r\n", {"A", "B", "D"}}));

TEST(FieldReader, AFieldPastTheEndIsInputPastEndOfFile)
{
    // These hold no field, or two. Neither a comma nor a line end after the second field opens an
    // empty third one.
    for (std::string bytes : {"", "\"A\",\"B\"", "\"A\",\"B\",", "A,B\r\n"}) {
        FieldReader reader(bytes);
        try {
            reader.next_record();
            // Reached only if next_record returns; it notes the failure and lets the loop go on to
            // the remaining inputs.
            ADD_FAILURE() << "a whole record read from [" << bytes << "]";
        } catch (const RunTimeFailure& failure) {
            EXPECT_EQ(failure.code(), failure::input_past_end) << bytes;
        }
    }
}

TEST(FieldReader, RecordsTakeThreeFieldsEach)
{
    // The empty quoted account counts as the header's third field; were it skipped, BOB would slip
    // into the first record.
    FieldReader reader("\"H\",\"01-01-2026\",\"\"\r\n\"BOB\",\"12-20-2026\",\" 1500\"\r\n");
    PlayerRecord header = reader.next_record();
    PlayerRecord bob = reader.next_record();
    EXPECT_TRUE(reader.at_end());
    EXPECT_EQ(header.name, "H");
    EXPECT_EQ(header.date, "01-01-2026");
    EXPECT_EQ(header.account, "");
    EXPECT_EQ(bob.name, "BOB");
    EXPECT_EQ(bob.date, "12-20-2026");
    EXPECT_EQ(bob.account, " 1500");
}

} // namespace
} // namespace pegola::records
