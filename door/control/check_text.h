// The hosting check's report as text: kept in UTF-8, the sysop's form on standard error, and turned into
// code page 437 for the screens. Each field is made safe where it enters the report: no control byte (C1's
// 0x9B included) reaches the sysop's terminal, and a field is cut at whole characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pegola::control {

// The longest field the report shows, in characters: long enough for a path, never more than a line.
constexpr std::size_t longest_check_field = 60;

// A text in code page 437 (the caller's name, the BBS's name): each byte its glyph in UTF-8, a control byte
// '?', cut after longest characters with "..." when it was longer.
std::string check_field_from_cp437(std::string_view text, std::size_t longest = longest_check_field);
// A text from the system (a path, an argument, a system message): UTF-8 as it stands, each byte that is not
// part of a UTF-8 character and each control character '?', cut as above.
std::string check_field_from_system(std::string_view text, std::size_t longest = longest_check_field);
// A drop file's own field, which a board may write in either: UTF-8 when the whole text is, else code page 437.
std::string check_field_from_drop_file(std::string_view text, std::size_t longest = longest_check_field);

// A report line, UTF-8, as the door's screens take it: each character its code page 437 byte, '?' where code
// page 437 has none (or has it only as a control byte's picture).
std::string check_line_on_screen(std::string_view utf8_line);

} // namespace pegola::control
