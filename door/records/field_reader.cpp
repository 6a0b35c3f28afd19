/*
 * Cuts a byte string into fields with one cursor, at_, that moves forward only. next_record pulls
 * three fields through next_field, which skips blanks, takes a quoted or a bare value and then
 * steps over one separator. A comma and a line end close a field alike, so records are told apart
 * by counting fields, not lines.
 */
#include "door/records/field_reader.h"

#include "door/base/run_time_failure.h"

namespace pegola::records {

namespace {

constexpr char quote = '"';
constexpr char dos_end_of_file = '\x1a';

bool ends_field(char c) { return c == ',' || c == '\r' || c == '\n'; }

} // namespace

bool FieldReader::at_end() const
{
    // Looks ahead without moving at_, so what is skipped here is still there for next_field.
    for (std::size_t i = at_; i < bytes_.size(); ++i) {
        char c = bytes_[i];
        if (c == dos_end_of_file) return true;
        if (c != ' ' && c != '\r' && c != '\n') return false;
    }
    return true;
}

void FieldReader::skip_blanks()
{
    while (at_ < bytes_.size() && bytes_[at_] == ' ') ++at_;
}

void FieldReader::skip_separator()
{
    if (at_ >= bytes_.size()) return;
    char c = bytes_[at_];
    if (c == ',' || c == '\n') {
        ++at_;
    } else if (c == '\r') {
        ++at_;
        // CR LF must go as one separator; a LF left behind would read as an empty field and shift
        // the rest.
        if (at_ < bytes_.size() && bytes_[at_] == '\n') ++at_;
    }
}

std::string FieldReader::next_field()
{
    // The text "a,b," fails here on its third field, while "a,b," with a line end after it gives
    // an empty one.
    if (at_ >= bytes_.size()) throw RunTimeFailure(failure::input_past_end, "a record ends before its third field");
    skip_blanks();
    std::string value;
    if (at_ < bytes_.size() && bytes_[at_] == quote) {
        std::size_t close = bytes_.find(quote, at_ + 1);
        // A quote that is not closed takes the rest of the bytes as its value.
        if (close == std::string_view::npos) close = bytes_.size();
        value = bytes_.substr(at_ + 1, close - at_ - 1);
        at_ = close < bytes_.size() ? close + 1 : close;
        // Whatever stands between the closing quote and the separator is not part of any field, so a
        // stray byte there cannot shift the fields of every record after it.
        while (at_ < bytes_.size() && !ends_field(bytes_[at_])) ++at_;
    } else {
        std::size_t start = at_;
        while (at_ < bytes_.size() && !ends_field(bytes_[at_])) ++at_;
        value = bytes_.substr(start, at_ - start);
    }
    skip_separator();
    return value;
}

PlayerRecord FieldReader::next_record()
{
    PlayerRecord record;
    record.name = next_field();
    record.date = next_field();
    record.account = next_field();
    return record;
}

} // namespace pegola::records
