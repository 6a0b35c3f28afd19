// The one table by which both programs name a system error.
#include "core/failure_code.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace pegola::core {
namespace {

// Several errors may share a code: EACCES, EPERM and EROFS all give 70. Here the error alone
// decides, without regard to the step that met it.
TEST(FailureCode, EachSystemErrorGetsOneCodeWhicheverProgramMeetsIt)
{
    const struct {
        int error_number;
        std::int16_t code;
    } cases[] = {
        {ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70},   {EROFS, 70},        {ENOSPC, 61},     {EDQUOT, 61},
        {EFBIG, 61},  {EIO, 57},     {EMFILE, 67}, {ENFILE, 67},  {ENAMETOOLONG, 64}, {EINVAL, 64},     {ENOMEM, 7},
        {ELOOP, 75},  {EISDIR, 75},  {EBUSY, 75},  {ETXTBSY, 75}, {EXDEV, 75},        {EOPNOTSUPP, 75},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_code_for_errno(c.error_number), c.code) << std::strerror(c.error_number);
}

TEST(FailureCode, NoSuchFileWhileCreatingOrSearchingMeansTheFolderIsMissing)
{
    // While creating or looking, ENOENT can only concern a folder on the way, so it becomes
    // path_not_found; the other four steps keep file_not_found, the table's 53.
    EXPECT_EQ(failure_code(ENOENT, FileStep::create), failure::path_not_found);
    EXPECT_EQ(failure_code(ENOENT, FileStep::look), failure::path_not_found);
    for (FileStep step : {FileStep::read, FileStep::write, FileStep::replace, FileStep::remove})
        EXPECT_EQ(failure_code(ENOENT, step), failure::file_not_found);
    // The step does not change a refusal: EACCES while creating is still permission_denied.
    EXPECT_EQ(failure_code(EACCES, FileStep::create), failure::permission_denied);
}

} // namespace
} // namespace pegola::core
