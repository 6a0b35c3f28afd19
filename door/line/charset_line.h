// The caller's character set, as a layer over any line: code page 437 as the door has always sent it, or each
// of its characters in UTF-8 for a terminal of today.
#pragma once

#include "door/line/line_layer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pegola::line {

enum class Charset { cp437, utf8 };

// With cp437 every byte passes both ways exactly as it is. With utf8 each byte of text at or above 0x80 goes out
// as its code page 437 character in UTF-8, while control bytes and escape sequences (ESC [ ... final byte, and
// two-byte ESC x) go out untouched (ClearHomeLine adds the cursor home such terminals need after a clear).
// The bytes the caller types at or above 0x80 are UTF-8 characters, none of which is a key the door knows: they
// are dropped, so that none reaches read_input as code page 437 garbage.
class CharsetLine final : public LineLayer {
public:
    // The inner line is not owned and must outlive this one.
    explicit CharsetLine(Line& inner, Charset charset = Charset::cp437);

    void set_charset(Charset charset) { charset_ = charset; }
    Charset charset() const { return charset_; }

    void line_open(const LineSettings& settings, std::int16_t& irq) override;
    void line_purge_input() override;
    std::int16_t line_has_input() override;
    std::uint8_t line_read_byte() override;
    void line_send(std::string_view bytes) override;

private:
    Charset charset_;
    std::optional<std::uint8_t> ahead_; // a byte of the caller's taken from the inner line, not yet read
};

} // namespace pegola::line
