#include "door/base/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace pegola {
namespace {

// The whole file comes back byte for byte, or its first limit bytes, whatever its size against the
// pieces it is read in: an empty file, sizes about a page, and a file past the 64 KiB a read once took.
TEST(ReadWholeFile, GivesEveryByteOrTheFirstLimitBytesAtAnySize)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pegola-text-file-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const struct {
        std::size_t size;
        std::size_t limit;
    } cases[] = {{0, SIZE_MAX},      {1, SIZE_MAX},   {4095, SIZE_MAX}, {4096, SIZE_MAX}, {4097, SIZE_MAX},
                 {200000, SIZE_MAX}, {200000, 65537}, {10, 10},         {10, 3},          {10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
        const std::filesystem::path path = folder / "file.dat";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(c.size));
        const std::string read = read_whole_file(path, c.limit);
        EXPECT_EQ(read, bytes.substr(0, c.limit));
        // Read in one piece when the file's length is known: no room left over past one byte.
        EXPECT_LE(read.capacity(), std::max<std::size_t>(c.size + 1, 15));
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace pegola
