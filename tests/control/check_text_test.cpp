/*
 * Checks how bytes from outside become UTF-8 without control characters, and how a UTF-8 line goes
 * back to code page 437 for the screens. The three converters of the first table share one
 * signature, so a row picks its converter by the source of its bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/control/check_text.h"

namespace pegola::control {
namespace {

TEST(CheckText, EachFieldBecomesSafeUtf8ByWhereItComesFrom)
{
    const struct {
        const char* label;
        std::string (*form)(std::string_view, std::size_t);
        std::string text;
        // Counts characters, not bytes, and leaves out the three dots: at 60, 59 letters and one
        // three-byte euro sign stay whole, 62 bytes in all, and the dots follow because a second
        // euro sign was left over.
        std::size_t longest;
        std::string shown;
    } cases[] = {
        {"a code page 437 name", check_field_from_cp437, "Jos\x82 \x99zt\x81rk", 60,
         "Jos\xC3\xA9 \xC3\x96zt\xC3\xBCrk"},
        {"0x9B is a cent sign, not a C1 control", check_field_from_cp437, "1\x9B", 60, "1\xC2\xA2"},
        {"control bytes", check_field_from_cp437, "a\x1b[2J\x07\x7f", 60, "a?[2J??"},
        {"cut after whole characters", check_field_from_cp437, "\x82\x82\x82", 2, "\xC3\xA9\xC3\xA9..."},
        {"a UTF-8 path", check_field_from_system, "/bbs/caf\xC3\xA9", 60, "/bbs/caf\xC3\xA9"},
        {"a raw 0x9B", check_field_from_system, "a\x9B[2J", 60, "a?[2J"},
        {"C1 control in UTF-8", check_field_from_system,
         "a\xC2\x9B"
         "b",
         60, "a?b"},
        {"ESC and a title", check_field_from_system, "\x1b]0;x\x07", 60, "?]0;x?"},
        {"a lead byte cut short", check_field_from_system, "x\xE2\x82", 60, "x??"},
        {"an overlong form", check_field_from_system, "\xC0\xAF", 60, "??"},
        {"a surrogate", check_field_from_system, "\xED\xA0\x80", 60, "???"},
        {"never cut inside a character", check_field_from_system, std::string(59, 'a') + "\xE2\x82\xAC\xE2\x82\xAC", 60,
         std::string(59, 'a') + "\xE2\x82\xAC..."},
        {"a drop file's UTF-8", check_field_from_drop_file, "ENiGMA\xC2\xBD", 60, "ENiGMA\xC2\xBD"},
        {"a drop file's code page 437", check_field_from_drop_file, "ENiGMA\xAB", 60, "ENiGMA\xC2\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.form(c.text, c.longest), c.shown) << c.label;
}

TEST(CheckText, AReportLineGoesOnTheScreensInCodePage437)
{
    // Three UTF-8 characters shrink to one byte each: C3 A9 to 82, C2 A2 to 9B and E2 94 9C to C3.
    EXPECT_EQ(check_line_on_screen("caller \"Jos\xC3\xA9\", \xC2\xA2 \xE2\x94\x9C"), "caller \"Jos\x82\", \x9B \xC3");
    EXPECT_EQ(check_line_on_screen("\xE2\x82\xAC and \xFF"), "? and ?") << "none in code page 437, and no UTF-8";
    EXPECT_EQ(check_line_on_screen("\xE2\x98\xBA"), "?") << "a control byte's picture stays off the line";
}

} // namespace
} // namespace pegola::control
