// The failure codes the sysop is told for system errors no test can provoke as root.
#include "setup/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace pegola::setup {
namespace {

TEST(FailureCode, EachSystemErrorGetsTheDoorsCode)
{
    const struct {
        int error_number;
        FileStep step;
        int code;
    } cases[] = {
        {EACCES, FileStep::Create, 70}, {EPERM, FileStep::Replace, 70},  {EROFS, FileStep::Create, 70},
        {EIO, FileStep::Write, 57},     {ENOSPC, FileStep::Write, 61},   {EDQUOT, FileStep::Write, 61},
        {ENOENT, FileStep::Look, 76},   {ENOENT, FileStep::Replace, 53}, {ENOTDIR, FileStep::Create, 76},
        {ELOOP, FileStep::Create, 75},  {EBUSY, FileStep::Replace, 75},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_code(c.error_number, c.step), c.code) << std::strerror(c.error_number);
}

TEST(FailureReport, NamesTheStepTheFileTheCodeAndTheSystemsMessage)
{
    EXPECT_EQ(failure_report({"PEGOLA.dat", FileStep::Look, EACCES}),
              "Error 70 looking for PEGOLA.dat: Permission denied. Setup stopped.");
    EXPECT_EQ(failure_report({"Pegola.cfg", FileStep::Write, ENOSPC}),
              "Error 61 writing Pegola.cfg: No space left on device. Setup stopped.");
}

} // namespace
} // namespace pegola::setup
