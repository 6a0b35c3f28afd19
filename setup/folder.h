// Files in the working folder, written so that a failure never leaves half a file behind.
#pragma once

#include "core/expected.h"
#include "setup/failure.h"

#include <string>
#include <string_view>

namespace pegola::setup {

// Puts a file holding exactly the bytes in name's place, or leaves the old file as it was.
core::Expected<void, FileError> replace_file(const std::string& name, std::string_view bytes);

// Puts a file holding exactly the bytes in the place of name's file whatever its letter case (a file
// that is there keeps its name, the exact one first), then removes its copies in other letter cases, so
// that the door, which finds the file in any case, cannot read an older copy. Folders are left alone.
core::Expected<void, FileError> replace_file_any_case(const std::string& name, std::string_view bytes);

enum class Creation { created, already_there };

// Creates name holding the bytes, unless an entry of that name in any letter case is already there,
// which is then left untouched.
core::Expected<Creation, FileError> create_file_once(const std::string& name, std::string_view bytes);

// Whether the working folder holds an entry named name in any letter case; else why the folder cannot
// be searched.
core::Expected<bool, FileError> exists_in_any_case(std::string_view name);

} // namespace pegola::setup
