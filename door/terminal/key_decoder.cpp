#include "door/terminal/key_decoder.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "door/base/control_sequence.h"
#include "door/line/code_page_437.h"

namespace pegola::terminal {

namespace {

constexpr char escape = '\x1b';
// No key's sequence comes near this length; a longer run of sequence bytes is garbage, and must not
// hold the keys behind it back for ever.
constexpr std::size_t longest_sequence = 32;

KeyDecode key_of(std::string key, std::size_t consumed) { return {KeyDecodeKind::key, std::move(key), consumed}; }

KeyDecode key_of(ScanCode code, std::size_t consumed) { return key_of(door_key(code), consumed); }

KeyDecode unknown(std::size_t consumed) { return {KeyDecodeKind::unknown, {}, consumed}; }

unsigned char byte_at(std::string_view bytes, std::size_t index) { return static_cast<unsigned char>(bytes[index]); }

// An escape sequence that stops before its end is, once the timeout has passed, keys typed one by one
// (ESC, then the rest), as on a terminal without function keys.
KeyDecode cut_short(InputTimeout timeout)
{
    if (timeout == InputTimeout::passed) return key_of(std::string(1, escape), 1);
    return {};
}

// A control sequence after its introducer, as ECMA-48 frames it: parameter bytes, intermediate bytes
// and one final byte.
struct Sequence {
    enum class State { complete, cut_short, broken } state;
    std::size_t end; // complete: past the final byte; broken: at the byte that cannot belong to it
    std::string_view parameters;
    std::string_view intermediates;
    char final_byte = 0;
};

Sequence frame_sequence(std::string_view pending, std::size_t start)
{
    const std::size_t limit = std::min(pending.size(), longest_sequence);
    std::size_t at = start;
    auto next_is = [&](bool (*kind)(unsigned char)) { return at < limit && kind(byte_at(pending, at)); };
    while (next_is(is_parameter_byte)) ++at;
    const std::size_t parameters_end = at;
    while (next_is(is_intermediate_byte)) ++at;
    Sequence sequence{Sequence::State::broken, at, pending.substr(start, parameters_end - start),
                      pending.substr(parameters_end, at - parameters_end)};
    if (at == pending.size()) {
        sequence.state = Sequence::State::cut_short;
        return sequence;
    }
    if (next_is(is_final_byte)) {
        sequence.state = Sequence::State::complete;
        sequence.final_byte = pending[at];
        sequence.end = at + 1;
    }
    return sequence;
}

std::optional<ScanCode> key_of_letter(char final_byte)
{
    switch (final_byte) {
    case 'A': return ScanCode::up;
    case 'B': return ScanCode::down;
    case 'C': return ScanCode::right;
    case 'D': return ScanCode::left;
    case 'H': return ScanCode::home;
    case 'F': return ScanCode::end;
    case 'P': return ScanCode::f1;
    case 'Q': return ScanCode::f2;
    case 'R': return ScanCode::f3;
    case 'S': return ScanCode::f4;
    default: return std::nullopt;
    }
}

// The VT220 numbering of ESC [ n ~, with the rxvt and linux-console Home and End (7, 8 and 1, 4).
std::optional<ScanCode> key_of_number(int number)
{
    switch (number) {
    case 1:
    case 7: return ScanCode::home;
    case 2: return ScanCode::insert;
    case 3: return ScanCode::del;
    case 4:
    case 8: return ScanCode::end;
    case 5: return ScanCode::page_up;
    case 6: return ScanCode::page_down;
    case 11: return ScanCode::f1;
    case 12: return ScanCode::f2;
    case 13: return ScanCode::f3;
    case 14: return ScanCode::f4;
    case 15: return ScanCode::f5;
    case 17: return ScanCode::f6;
    case 18: return ScanCode::f7;
    case 19: return ScanCode::f8;
    case 20: return ScanCode::f9;
    case 21: return ScanCode::f10;
    case 23: return ScanCode::f11;
    case 24: return ScanCode::f12;
    default: return std::nullopt;
    }
}

// The key a complete sequence stands for. Parameters after the first are modifiers (1;5A is Ctrl-Up),
// which a PC scan code has no room for, so the plain key is meant. Private parameters (<, =, >, ?)
// come from mouse reports and terminal answers, never from a key.
std::optional<ScanCode> key_of_sequence(const Sequence& sequence)
{
    if (!sequence.intermediates.empty()) return std::nullopt;
    const std::string_view parameters = sequence.parameters;
    if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return std::nullopt;
    if (sequence.final_byte != '~') return key_of_letter(sequence.final_byte);
    const std::string_view first = parameters.substr(0, parameters.find(';'));
    if (first.empty() || first.size() > 2) return std::nullopt;
    int number = 0;
    for (char digit : first) number = number * 10 + (digit - '0');
    return key_of_number(number);
}

KeyDecode decode_sequence(std::string_view pending, std::size_t start, InputTimeout timeout)
{
    const Sequence sequence = frame_sequence(pending, start);
    switch (sequence.state) {
    case Sequence::State::cut_short: return cut_short(timeout);
    case Sequence::State::broken: return unknown(sequence.end);
    case Sequence::State::complete: break;
    }
    if (auto code = key_of_sequence(sequence)) return key_of(*code, sequence.end);
    return unknown(sequence.end);
}

// The linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
KeyDecode decode_console_function_key(std::string_view pending, InputTimeout timeout)
{
    if (pending.size() < 4) return cut_short(timeout);
    const unsigned char last = byte_at(pending, 3);
    if (last >= 'A' && last <= 'E')
        return key_of(static_cast<ScanCode>(static_cast<int>(ScanCode::f1) + (last - 'A')), 4);
    return unknown(is_final_byte(last) ? 4 : 3);
}

KeyDecode decode_escape(std::string_view pending, InputTimeout timeout)
{
    if (pending.size() < 2) return cut_short(timeout);
    if (pending[1] == '[') {
        if (pending.size() > 2 && pending[2] == '[') return decode_console_function_key(pending, timeout);
        return decode_sequence(pending, 2, timeout);
    }
    if (pending[1] == 'O') return decode_sequence(pending, 2, timeout);
    // ESC before anything else was typed on its own (or with Alt): it is the ESC key.
    return key_of(std::string(1, escape), 1);
}

KeyDecode decode_utf8(std::string_view pending, InputTimeout timeout)
{
    const unsigned char lead = byte_at(pending, 0);
    std::size_t length = 0;
    // The range of the second byte, narrowed for the leads where it rules out overlong forms,
    // surrogates and code points past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return unknown(1);
    }
    for (std::size_t at = 1; at < length; ++at) {
        if (at == pending.size()) return timeout == InputTimeout::passed ? unknown(at) : KeyDecode{};
        const unsigned char next = byte_at(pending, at);
        if (next < low || next > high) return unknown(at);
        low = 0x80;
        high = 0xBF;
    }
    if (auto byte = line::utf8_to_cp437(pending.substr(0, length)))
        return key_of(std::string(1, static_cast<char>(*byte)), length);
    return unknown(length);
}

} // namespace

std::string door_key(ScanCode code) { return std::string{'\0', static_cast<char>(code)}; }

KeyDecode decode_key(std::string_view pending, InputTimeout timeout, KeyText text)
{
    if (pending.empty()) return {};
    const unsigned char first = byte_at(pending, 0);
    if (first == 0x1B) return decode_escape(pending, timeout);
    if (first >= 0x80) {
        if (text == KeyText::code_page_437) return key_of(std::string(1, static_cast<char>(first)), 1);
        return decode_utf8(pending, timeout);
    }
    // A door key that starts with byte 0 is two bytes long, so a bare 0 would swallow the next key.
    if (first == 0x00) return key_of(ScanCode::ctrl_at, 1);
    // Terminals on Linux send DEL for the Backspace key, where a PC keyboard sends BS.
    if (first == 0x7F) return key_of(std::string(1, '\b'), 1);
    return key_of(std::string(1, static_cast<char>(first)), 1);
}

} // namespace pegola::terminal
