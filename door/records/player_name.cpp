#include "door/records/player_name.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

#include "door/line/code_page_437.h"

namespace pegola::records {

namespace {

constexpr char escape_open = '\xAE';
constexpr char escape_close = '\xAF';
constexpr char32_t open_quote = 0xAB; // «, the escape's own first character

struct Character {
    char32_t code_point;
    std::string_view utf8;
};

// The name in its composed form. A name utf8proc cannot compose (it was found well-formed before, so this
// is not expected) is taken as it came rather than lost.
std::string composed(std::string_view utf8)
{
    utf8proc_uint8_t* result = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                     &result, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
    if (length < 0) return std::string(utf8);
    return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

std::vector<Character> characters(std::string_view utf8)
{
    std::vector<Character> found;
    for (std::size_t at = 0; at < utf8.size();) {
        utf8proc_int32_t code_point = -1;
        const utf8proc_ssize_t length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data() + at),
                                                         static_cast<utf8proc_ssize_t>(utf8.size() - at), &code_point);
        if (length <= 0) break;
        found.push_back({static_cast<char32_t>(code_point), utf8.substr(at, static_cast<std::size_t>(length))});
        at += static_cast<std::size_t>(length);
    }
    return found;
}

// The byte of a character beyond ASCII that code page 437 holds as a character; a control byte's picture
// (☺ is 1) is no character of a name.
std::optional<char> held_byte(const Character& character)
{
    const std::optional<std::uint8_t> byte = line::utf8_to_cp437(character.utf8);
    if (byte && *byte >= 0x80) return static_cast<char>(*byte);
    return std::nullopt;
}

bool lacked(const Character& character)
{
    return character.code_point >= 0x80 && character.code_point != open_quote && !held_byte(character);
}

// In a name that holds an escape for a lacked character, what would end a field or a line, or read as a
// second field to a tool that splits on commas, is an escape too: no other name can be written so.
bool escaped_beside_a_lacked_one(char32_t code_point)
{
    return code_point < 0x20 || code_point == 0x7F || code_point == '"' || code_point == ',';
}

enum class EscapeFirstBeyondAscii { no, yes };

std::string form_of(const std::vector<Character>& name, bool lacks_some, EscapeFirstBeyondAscii escape_first)
{
    std::string form;
    bool first_beyond_ascii = escape_first == EscapeFirstBeyondAscii::yes;
    for (const Character& character : name) {
        const char32_t code_point = character.code_point;
        if (code_point < 0x80) {
            if (lacks_some && escaped_beside_a_lacked_one(code_point)) form += escaped_character(code_point);
            else form += static_cast<char>(code_point);
            continue;
        }
        const std::optional<char> byte = code_point == open_quote ? std::nullopt : held_byte(character);
        if (byte && !first_beyond_ascii) form += *byte;
        else form += escaped_character(code_point);
        first_beyond_ascii = false;
    }
    return form;
}

// An escape as name_from_board writes one: «, one to six hexadecimal digits, ».
bool holds_an_escape(std::string_view form)
{
    for (std::size_t open = form.find(escape_open); open != std::string_view::npos;
         open = form.find(escape_open, open + 1)) {
        std::size_t digits = 0;
        while (open + 1 + digits < form.size() && std::isxdigit(static_cast<unsigned char>(form[open + 1 + digits])))
            ++digits;
        if (digits >= 1 && digits <= 6 && open + 1 + digits < form.size() && form[open + 1 + digits] == escape_close)
            return true;
    }
    return false;
}

} // namespace

std::string escaped_character(char32_t code_point)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[code_point % 16]);
        code_point /= 16;
    } while (code_point != 0);
    return escape_open + hex + escape_close;
}

std::string name_from_board(std::string_view given)
{
    if (!line::utf8_beyond_ascii(given)) {
        std::string form;
        for (char c : given) {
            if (c == escape_open) form += escaped_character(open_quote);
            else form += c;
        }
        return form;
    }
    const std::string text = composed(given);
    const std::vector<Character> name = characters(text);
    const bool lacks_some = std::any_of(name.begin(), name.end(), lacked);
    std::string form = form_of(name, lacks_some, EscapeFirstBeyondAscii::no);
    // Code page 437 bytes can happen to be UTF-8 too ("├⌐" is é's two bytes), and a record in such bytes
    // would read as the UTF-8 name an older door saved as it came; one escape keeps the two apart.
    if (line::utf8_beyond_ascii(form)) form = form_of(name, lacks_some, EscapeFirstBeyondAscii::yes);
    return form;
}

std::string shown_name(std::string_view stored)
{
    return line::utf8_beyond_ascii(stored) ? name_from_board(stored) : std::string(stored);
}

void show_names(PlayerTable& table, PlayerRecord& all_time)
{
    for (PlayerRecord& record : table.entries) record.name = shown_name(record.name);
    all_time.name = shown_name(all_time.name);
}

std::vector<std::string> former_forms(std::string_view given)
{
    const std::string own = name_from_board(given);
    std::vector<std::string> forms;
    auto add = [&](std::string form) {
        if (form == own || holds_an_escape(form)) return;
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    };
    add(std::string(given));
    if (line::utf8_beyond_ascii(given)) {
        const std::optional<std::string> converted = line::utf8_text_in_cp437(given);
        // A '?' that stands for a lacked character was the record of every name that differs only there.
        const bool lost_one = converted && std::count(converted->begin(), converted->end(), '?') !=
                                               std::count(given.begin(), given.end(), '?');
        if (converted && !lost_one && !line::utf8_beyond_ascii(*converted)) add(*converted);
    }
    return forms;
}

} // namespace pegola::records
