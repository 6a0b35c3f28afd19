// Turns the bytes a host terminal sends for its keys into door keys, one key at a time, without state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pegola::terminal {

// The PC scan code a door key without a character carries after its byte 0.
enum class ScanCode : std::uint8_t {
    f1 = 0x3B,
    f2 = 0x3C,
    f3 = 0x3D,
    f4 = 0x3E,
    f5 = 0x3F,
    f6 = 0x40,
    f7 = 0x41,
    f8 = 0x42,
    f9 = 0x43,
    f10 = 0x44,
    f11 = 0x85,
    f12 = 0x86,
    up = 0x48,
    down = 0x50,
    left = 0x4B,
    right = 0x4D,
    home = 0x47,
    end = 0x4F,
    page_up = 0x49,
    page_down = 0x51,
    insert = 0x52,
    del = 0x53,
    // What a PC keyboard reports for Ctrl-@, the one key whose character is byte 0.
    ctrl_at = 0x03,
};

// Byte 0 followed by the scan code.
std::string door_key(ScanCode code);

enum class KeyDecodeKind {
    key,     // `key` holds the door key, made from the first `consumed` bytes
    partial, // the bytes begin a key that more bytes may complete; nothing consumed
    unknown, // the first `consumed` bytes are a sequence or character the door has no key for
};

struct KeyDecode {
    KeyDecodeKind kind = KeyDecodeKind::partial;
    std::string key;
    std::size_t consumed = 0;
};

// Whether the caller has waited long enough after the last byte to know that no more belong to it.
enum class InputTimeout { not_yet, passed };

// What a source's bytes from 0x80 up are: UTF-8 characters, each the key of its code page 437 byte (a terminal
// of today), or code page 437 bytes already (the caller's line, past its character-set layer).
enum class KeyText { utf8, code_page_437 };

// Decodes the first key of `pending`. Once the timeout has passed, nothing is partial: an escape
// sequence cut short is its plain bytes, starting with ESC, and a UTF-8 character cut short is ignored.
KeyDecode decode_key(std::string_view pending, InputTimeout timeout = InputTimeout::not_yet,
                     KeyText text = KeyText::utf8);

} // namespace pegola::terminal
