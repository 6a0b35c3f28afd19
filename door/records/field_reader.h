// Reading the player and champion files as a stream of fields, as the door has always read them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "door/base/player_table.h"

namespace pegola::records {

// Fields separated by a comma or a line end (CR, CR LF or a lone LF); a field that starts with a double
// quote runs to the next double quote, line ends and commas included. Leading blanks are skipped.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    // True when only line ends, blanks or a DOS end-of-file mark are left: an editor's trailing empty
    // line must not read as a record that ends half-way.
    bool at_end() const;
    // The next field; a run-time failure (input past end of file) when the bytes are used up.
    std::string next_field();
    // The next three fields as name, date and account.
    PlayerRecord next_record();

private:
    void skip_blanks();
    // Consumes the comma or line end that closes a field, if one is there.
    void skip_separator();

    std::string_view bytes_;
    std::size_t at_ = 0;
};

} // namespace pegola::records
