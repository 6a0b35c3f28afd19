#include <gtest/gtest.h>
#include <utf8proc.h>

#include <map>
#include <string>
#include <vector>

#include "door/line/code_page_437.h"
#include "door/records/bulletins.h"
#include "door/records/player_file.h"
#include "door/records/player_name.h"
#include "door/records/scores_screen.h"
#include "tests/records/records_fixture.h"

namespace pegola::records {
namespace {

// An escape as the README gives it: « (0xAE), the code point in hexadecimal, » (0xAF).
std::string e(const char* hex) { return "\xAE" + std::string(hex) + "\xAF"; }

TEST(PlayerName, EachNameHasTheFormTheReadmeGives)
{
    const struct {
        const char* what;
        std::string given;
        std::string stored;
    } cases[] = {
        {"š is lacked", "Tomáš", "Tom\xA0" + e("161")},
        {"ž is lacked", "Tomáž", "Tom\xA0" + e("17E")},
        {"ř is lacked", "Tomář", "Tom\xA0" + e("159")},
        {"Tomáš decomposed", "Toma\xCC\x81s\xCC\x8C", "Tom\xA0" + e("161")},
        {"Zoë composed", "Zo\xC3\xAB", "Zo\x89"},
        {"Zoë decomposed", "Zoe\xCC\x88", "Zo\x89"},
        {"a UTF-8 name code page 437 holds, as the door always wrote it", "Jos\xC3\xA9 \xC3\x96zt\xC3\xBCrk",
         "Jos\x82 \x99zt\x81rk"},
        {"a code page 437 name stays as it is", "Jos\x82 Roe", "Jos\x82 Roe"},
        {"an ASCII name stays as it is, quote and comma and all", "Smith, \"Jo\"", "Smith, \"Jo\""},
        {"a name that is not UTF-8 stays as it is", "Jos\xC3", "Jos\xC3"},
        {"no decomposition to fall back on", "\xC5\x81ukasz", e("141") + "ukasz"},
        {"an emoji and two ideographs", "\xF0\x9F\x98\x80 \xE7\x94\xB0\xE4\xB8\xAD",
         e("1F600") + " " + e("7530") + e("4E2D")},
        {"a control byte's picture is no character of a name", "\xE2\x98\xBA\xC5\xA1", e("263A") + e("161")},
        {"beside a lacked character, what would end a field or split a record",
         "\xC5\xBD"
         "ak, \"Z\"\t",
         e("17D") + "ak" + e("2C") + " " + e("22") + "Z" + e("22") + e("9")},
        {"« in a UTF-8 name", "\xC2\xABZorro\xC2\xBB", e("AB") + "Zorro\xAF"},
        {"« in a code page 437 name", "\xAEZorro\xAF", e("AB") + "Zorro\xAF"},
        {"an escape typed on the board is not one",
         "Tom\xC3\xA1\xC2\xAB"
         "161\xC2\xBB",
         "Tom\xA0" + e("AB") + "161\xAF"},
        {"code page 437 bytes that would read as UTF-8 (├⌐ is é's)", "\xE2\x94\x9C\xE2\x8C\x90", e("251C") + "\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_from_board(c.given), c.stored) << c.what;
}

// The UTF-8 of one code point.
std::string utf8_of(char32_t code_point)
{
    utf8proc_uint8_t bytes[4];
    const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), bytes);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::string nfc(const std::string& utf8)
{
    utf8proc_uint8_t* result = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(utf8.c_str()));
    std::string text(reinterpret_cast<const char*>(result));
    std::free(result);
    return text;
}

// A stored name read back as the README says: each escape its code point, each other byte the character
// code page 437 shows for it.
std::string text_of(const std::string& stored)
{
    std::string text;
    for (std::size_t at = 0; at < stored.size(); ++at) {
        const auto byte = static_cast<unsigned char>(stored[at]);
        if (byte == 0xAE) {
            const std::size_t close = stored.find('\xAF', at);
            text += utf8_of(static_cast<char32_t>(std::stoul(stored.substr(at + 1, close - at - 1), nullptr, 16)));
            at = close;
        } else if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += line::cp437_to_utf8(byte);
        }
    }
    return text;
}

// Every name of up to three pieces from these, a typed escape and characters whose code page 437 bytes
// look like UTF-8 among them: two names have one form only when they are one text once composed, the
// form reads back as that text, and a name from a code page 437 board has the form the same name has in
// UTF-8. Quotes and control characters are left out: a name code page 437 holds keeps them as the door
// always did, and its records make a quote an apostrophe.
TEST(PlayerName, NamesThatAreOneTextOnceComposedShareAFormAndNoOthers)
{
    const std::vector<std::string> pieces = {
        "a",
        "A",
        ",",
        "?",
        "\xC3\xA9",
        "\xC5\xA1",
        "\xC5\x82",
        "\xCC\x8C",
        "\xCC\x81",
        "s",
        "\xC2\xAB",
        "\xC2\xBB",
        "\xC2\xAB"
        "161\xC2\xBB",
        "\xE2\x94\x9C",
        "\xE2\x8C\x90",
        "\xF0\x9F\x98\x80",
    };
    std::vector<std::string> names;
    std::vector<std::string> shorter{""};
    for (int length = 1; length <= 3; ++length) {
        std::vector<std::string> longer;
        for (const std::string& name : shorter)
            for (const std::string& piece : pieces) longer.push_back(name + piece);
        names.insert(names.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    std::map<std::string, std::string> text_of_form;
    for (const std::string& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        const std::string form = name_from_board(name);
        const std::string text = nfc(name);
        const auto [known, added] = text_of_form.emplace(form, text);
        EXPECT_EQ(known->second, text) << "two names share " << ::testing::PrintToString(form);
        EXPECT_EQ(nfc(text_of(form)), text) << ::testing::PrintToString(form);
        EXPECT_FALSE(line::utf8_beyond_ascii(form)) << "it would read as a record an older door saved";

        // The same name as a code page 437 board writes it, when code page 437 holds it.
        std::string cp437;
        bool held = true;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = 1;
            while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
                ++length;
            const auto byte = line::utf8_to_cp437(text.substr(at, length));
            if (byte && (length == 1 || *byte >= 0x80)) cp437 += static_cast<char>(*byte);
            else held = false;
            at += length;
        }
        if (!held) {
            for (char c : form)
                EXPECT_TRUE(c != '"' && c != ',' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                    << ::testing::PrintToString(form);
        } else if (!line::utf8_beyond_ascii(cp437)) {
            EXPECT_EQ(name_from_board(cp437), form) << "the same name from a code page 437 board";
        }
    }
    EXPECT_GT(text_of_form.size(), 3000u);
}

TEST(PlayerName, FormerFormsAreTheOnesOlderDoorsSavedAndNoneOfAnotherName)
{
    const struct {
        const char* what;
        std::string given;
        std::vector<std::string> former;
    } cases[] = {
        {"a UTF-8 name, as it came", "Tom\xC3\xA1\xC5\xA1", {"Tom\xC3\xA1\xC5\xA1"}},
        {"a UTF-8 name code page 437 holds, as it came", "Zo\xC3\xAB", {"Zo\xC3\xAB"}},
        {"not the '?' every Tom\xC3\xA1 shared", "Tom\xC3\xA1\xC5\xBE", {"Tom\xC3\xA1\xC5\xBE"}},
        {"« as itself, in UTF-8 and as the door converted it",
         "\xC2\xABZorro\xC2\xBB",
         {"\xC2\xABZorro\xC2\xBB", "\xAEZorro\xAF"}},
        {"« as itself, in code page 437", "\xAEZorro\xAF", {"\xAEZorro\xAF"}},
        {"not a typed escape, which is another name's own form",
         "Tom\xA0\xAE"
         "161\xAF",
         {}},
        {"├⌐ as converted reads as UTF-8, so only as it came",
         "\xE2\x94\x9C\xE2\x8C\x90",
         {"\xE2\x94\x9C\xE2\x8C\x90"}},
        {"an ASCII name has no other", "JANE ROE", {}},
        {"a code page 437 name has no other", "Jos\x82", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(former_forms(c.given), c.former) << c.what;
}

class ShownName : public testing::RecordsTest {};

// Until its owner's next visit renames it, another player's record saved as UTF-8 by an older door is
// shown in the form that visit gives it, beside the records already in their form: the scores screen and
// both bulletins show each name one way.
TEST_F(ShownName, AnOlderDoorsUtf8RecordShowsInItsFormOnTheScoresScreenAndTheBulletins)
{
    const std::string tomas = "Tom\xA0" + e("161");
    const std::string tomaz = "Tom\xA0" + e("17E");
    put_players(testing::quoted("Zo\xC3\xAB", "12-01-2026", " 900") +
                testing::quoted("Tom\xC3\xA1\xC5\xA1", "12-20-2026", " 1500") +
                testing::quoted(tomaz, "12-21-2026", " 300"));
    put_champion(testing::quoted("Zoe\xCC\x88", "11-30-2026", " 9000"));
    read_champion_file(host.door);
    read_player_file(host.door);

    host.caller_types("\r");
    show_scores(host.door);
    const testing::CallerScreen screen = testing::latest_screen(host);
    EXPECT_EQ(screen.text(5, 1, 29), " 1. " + tomas + std::string(25 - tomas.size(), ' '));
    EXPECT_EQ(screen.text(6, 1, 29), " 2. " + tomaz + std::string(25 - tomaz.size(), ' '));

    const std::string plain = mono_bulletin_text(state.table);
    for (const std::string& row : {" 1. " + tomas + std::string(20 - tomas.size(), ' '),
                                   " 2. " + tomaz + std::string(20 - tomaz.size(), ' '), std::string("Zo\x89 ")})
        EXPECT_NE(plain.find(row), std::string::npos) << ::testing::PrintToString(row) << " not in\n" << plain;
    const std::string colour = colour_bulletin_text(state.table, state.all_time);
    for (const std::string& name : {tomas, tomaz}) {
        const std::string cell = "\x1b[37m" + name + std::string(24 - name.size(), ' ');
        EXPECT_NE(colour.find(cell), std::string::npos) << ::testing::PrintToString(cell);
    }
    for (const char* saved_as_utf8 : {"Tom\xC3\xA1", "Zo\xC3\xAB"}) {
        EXPECT_EQ(colour.find(saved_as_utf8), std::string::npos);
        EXPECT_EQ(plain.find(saved_as_utf8), std::string::npos);
    }
    EXPECT_EQ(state.all_time_name_copy, "Zo\x89") << "the statistics screen's all-time champion";
    EXPECT_EQ(records::player_file_text(state.table).find(tomas), std::string::npos)
        << "only its owner's visit renames a record";
}

} // namespace
} // namespace pegola::records
