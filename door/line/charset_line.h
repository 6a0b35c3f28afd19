// The caller's character set, as a layer over any line: code page 437 as the door has always sent it, or each
// of its characters in UTF-8 for a terminal of today.
#pragma once

#include "door/line/line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pegola::line {

enum class Charset { cp437, utf8 };

// With cp437 every byte passes both ways exactly as it is. With utf8 each byte of text at or above 0x80 goes out
// as its code page 437 character in UTF-8, while control bytes and escape sequences (ESC [ ... final byte, and
// two-byte ESC x) go out untouched; ESC [ 2 J gains ESC [ H, since such terminals leave the cursor where it was.
// The bytes the caller types at or above 0x80 are UTF-8 characters, none of which is a key the door knows: they
// are dropped, so that none reaches read_input as code page 437 garbage.
class CharsetLine final : public Line {
public:
    // The inner line is not owned and must outlive this one.
    explicit CharsetLine(Line& inner, Charset charset = Charset::cp437);

    void set_charset(Charset charset) { charset_ = charset; }
    Charset charset() const { return charset_; }

    void line_open(std::int16_t port, std::int16_t& irq, std::int16_t data_bits, std::int16_t parity, std::int32_t baud,
                   std::int16_t handshake, std::int16_t use_fossil) override;
    void line_close() override { inner_.line_close(); }
    void line_purge_input() override;
    std::int16_t line_has_input() override;
    std::uint8_t line_read_byte() override;
    std::int16_t line_carrier_lost() override { return inner_.line_carrier_lost(); }
    void line_send(std::string_view bytes) override;

    int wait_handle() const override { return inner_.wait_handle(); }
    bool carrier_wakes_waits() const override { return inner_.carrier_wakes_waits(); }
    std::string open_problem() const override { return inner_.open_problem(); }
    KeyFraming key_framing() const override { return inner_.key_framing(); }
    bool line_output_waiting() override { return inner_.line_output_waiting(); }
    void line_push_output() override { inner_.line_push_output(); }
    int output_wait_handle() const override { return inner_.output_wait_handle(); }

private:
    // Where the bytes sent stand; kept from one send to the next, since a sequence may be sent in pieces.
    enum class Escape { none, escape, control_sequence };

    Line& inner_;
    Charset charset_;
    Escape escape_ = Escape::none;
    std::string parameters_;            // of the control sequence under way, as far as it matters: "2" for ESC [ 2 J
    std::optional<std::uint8_t> ahead_; // a byte of the caller's taken from the inner line, not yet read
};

} // namespace pegola::line
