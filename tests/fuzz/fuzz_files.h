// What the fuzz targets share: a scratch folder for the files the door reads, and a check that stops
// the run with a report when a property fails (the fuzzer then keeps the input that broke it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pegola::fuzz {

// A folder of this process's own, made on first use and removed when the process ends normally.
const std::filesystem::path& scratch_folder();

// Replaces the file whole with the bytes.
void put_file(const std::filesystem::path& path, std::string_view bytes);

// Aborts with the message when the condition is false.
void require(bool condition, const char* what);

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace pegola::fuzz
