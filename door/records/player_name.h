// A caller's name as the records, the screens, the bulletins and the feed know it, from the name a drop file
// gives, and the forms older doors saved the same name under.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/base/player_table.h"

namespace pegola::records {

// The escape that stands for one character in a name: « (0xAE), the character's Unicode code point in
// upper-case hexadecimal without leading zeros, » (0xAF). «161» is š.
std::string escaped_character(char32_t code_point);

// The name's one form, in code page 437:
// - a name that is not UTF-8 beyond ASCII (plain ASCII, or code page 437 from an older board) stays as it is;
// - a UTF-8 name is composed first (NFC), so that a board that decomposes letters gives the same name;
//   when code page 437 holds every character it is written in its bytes, as the door always wrote it;
// - a UTF-8 name with a character code page 437 lacks writes each such character, and each quote, comma and
//   control character, as its escape; the characters code page 437 holds stay its bytes.
// In every name a « is its escape «AB», so no name can be typed to look like another's. The form is never
// UTF-8 beyond ASCII (a name whose code page 437 bytes would be has its first character past ASCII escaped):
// a record that is was saved, as its bytes, by a door from before names were converted.
std::string name_from_board(std::string_view given);

// A record's name as the screens, the bulletins and the feed show it: one that an older door saved as UTF-8
// (no form the door writes now is UTF-8 beyond ASCII) in the form it takes at its owner's next visit, so
// that a player is shown one way before that visit and after it; any other name as it is stored.
std::string shown_name(std::string_view stored);

// The names of a table and of the all-time record as shown_name shows them, for a reader that only shows.
void show_names(PlayerTable& table, PlayerRecord& all_time);

// The forms other than name_from_board(given) that older doors saved the same name under, for a caller
// who has no record in the name's own form: the bytes as given (a door that kept UTF-8 as it came, or a
// « as itself), and the code page 437 of a door that converted UTF-8 names but wrote « as itself. Never
// a form in which one character was lost to '?' (the record of every name that shared it), nor one that
// could be another name's own form.
std::vector<std::string> former_forms(std::string_view given);

} // namespace pegola::records
