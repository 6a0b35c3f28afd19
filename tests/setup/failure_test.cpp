// The failure codes the sysop is told for system errors no test can provoke as root.
#include "setup/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace pegola::setup {
namespace {

// A code depends on the step as well as the system error, so every row pairs the two: ENOENT is 76
// while looking for a file but 53 while replacing one. ENOSPC and EDQUOT share 61.
TEST(FailureCode, EachSystemErrorGetsTheDoorsCode)
{
    const struct {
        int error_number;
        FileStep step;
        int code;
    } cases[] = {
        {EACCES, FileStep::create, 70}, {EPERM, FileStep::replace, 70},  {EROFS, FileStep::create, 70},
        {EIO, FileStep::write, 57},     {ENOSPC, FileStep::write, 61},   {EDQUOT, FileStep::write, 61},
        {ENOENT, FileStep::look, 76},   {ENOENT, FileStep::replace, 53}, {ENOTDIR, FileStep::create, 76},
        {ELOOP, FileStep::create, 75},  {EBUSY, FileStep::replace, 75},
    };
    // The system's message names the failing row, and EXPECT lets the remaining rows run.
    for (const auto& c : cases)
        EXPECT_EQ(failure_code(c.error_number, c.step), c.code) << std::strerror(c.error_number);
}

// The whole sentence is compared, so the wording for each step counts too. The system's part is
// the C library's English message text.
TEST(FailureReport, NamesTheStepTheFileTheCodeAndTheSystemsMessage)
{
    EXPECT_EQ(failure_report({FileStep::look, EACCES, "PEGOLA.dat"}),
              "Error 70 looking for PEGOLA.dat: Permission denied. Setup stopped.");
    EXPECT_EQ(failure_report({FileStep::write, ENOSPC, "Pegola.cfg"}),
              "Error 61 writing Pegola.cfg: No space left on device. Setup stopped.");
    EXPECT_EQ(failure_report({FileStep::remove, EACCES, "BOARD.TXT"}),
              "Error 70 removing BOARD.TXT: Permission denied. Setup stopped.");
}

} // namespace
} // namespace pegola::setup
