// Text in the code pages: the unit's ID judged character by character, and Morvik's UTF-8 texts in the
// Japanese code page 932. The same tables run against a small stand-in for code page 932 everywhere and, on
// Windows, against the system's own conversions, so the stand-in is known to answer as Windows does.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "code_page.hpp"

#ifdef _WIN32
#include "windows_text.hpp"
#endif

namespace morvik {
namespace {

// Code page 932's shape with a few of its characters: ASCII, half-width katakana A1..DF as single bytes, lead
// bytes 81..9F and E0..FC, each with a trail byte 40..7E or 80..FC; a pair it does not list is unassigned.
class SmallCodePage932 : public CodePage {
public:
    std::size_t Decode(std::string_view bytes, char32_t* character) const override {
        const auto lead = static_cast<std::uint8_t>(bytes[0]);
        if (lead < 0x80) {
            *character = lead;
            return 1;
        }
        if (lead >= 0xA1 && lead <= 0xDF) {
            *character = 0xFF61 + (lead - 0xA1);
            return 1;
        }
        const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        if (!isLead || bytes.size() < 2) return 0;
        const auto it = PAIRS.find(std::string(bytes.substr(0, 2)));
        if (it == PAIRS.end()) return 0;
        *character = it->second;
        return 2;
    }

    bool Encode(char32_t character, std::string* bytes) const override {
        if (character >= 0xFF61 && character <= 0xFF9F) {
            bytes->push_back(static_cast<char>(0xA1 + (character - 0xFF61)));
            return true;
        }
        for (const auto& [pair, c] : PAIRS) {
            if (c == character) {
                *bytes += pair;
                return true;
            }
        }
        return false;
    }

private:
    inline static const std::map<std::string, char32_t> PAIRS = {
        {"\x91\xE6", U'第'}, {"\x8D\x48", U'工'}, {"\x8F\xEA", U'場'}, {"\x83\x89", U'ラ'}, {"\x83\x43", U'イ'},
        {"\x83\x93", U'ン'}, {"\x83\x65", U'テ'}, {"\x83\x58", U'ス'}, {"\x83\x67", U'ト'}, {"\x83\x5C", U'ソ'},
    };
};

// Code page 932 as each test runs it: the stand-in, and on Windows the system's.
std::vector<std::pair<std::string, std::shared_ptr<const CodePage>>> CodePages932() {
    std::vector<std::pair<std::string, std::shared_ptr<const CodePage>>> pages = {
        {"stand-in", std::make_shared<SmallCodePage932>()}};
#ifdef _WIN32
    pages.emplace_back("Windows", windows::WindowsCodePage(932));
#endif
    return pages;
}

std::string Shown(const std::string& id, const CodePage& codePage) {
    return PrintableId(reinterpret_cast<const std::uint8_t*>(id.data()), id.size(), codePage);
}

TEST(CodePage, AnIdInCodePage932PrintsAsItselfAndOnlyWhatIsNoCharacterIsEscaped) {
    const struct {
        std::string id;
        std::string shown;
    } cases[] = {
        {"\x91\xE6"
         "2\x8D\x48\x8F\xEA \x83\x89\x83\x43\x83\x93"
         "3",
         "第2工場 ライン3"},
        {"\x83\x5C", "ソ"},                            // the trail byte 5C is no backslash of its own
        {"\xB1\xB2", "ｱｲ"},                            // half-width katakana: one byte each
        {"AB\x91", "AB\\x91"},                         // a lead byte cut off at the end
        {"\x81 X", "\\x81 X"},                         // a lead byte whose trail makes no character: escaped alone
        {"\x85\x40", "\\x85@"},                        // a pair that no character takes
        {"\x80\xA0\xFD", "\\x80\\xA0\\xFD"},           // single bytes that are none
        {"A\x1B[2J\x7F", "A\\x1B[2J\\x7F"},            // what could steer the terminal
        {std::string("\x91\xE6\0\x8D\x48", 5), "第"},  // the ID ends at its first zero
        {std::string("\x91\0\xE6", 3), "\\x91"},       // even inside a pair
        {"", ""},
    };
    for (const auto& [name, codePage] : CodePages932()) {
        for (const auto& c : cases) EXPECT_EQ(Shown(c.id, *codePage), c.shown) << name << ": " << c.shown;
    }
}

TEST(CodePage, TextGoesOutInCodePage932WithAQuestionMarkForWhatItLacks) {
    const struct {
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"ID = 第2工場 ライン3\n",
         "ID = \x91\xE6"
         "2\x8D\x48\x8F\xEA \x83\x89\x83\x43\x83\x93"
         "3\n"},
        {"テスト ｱ", "\x83\x65\x83\x58\x83\x67 \xB1"},
        {"caf\xC3\xA9", "caf?"},               // é: not in the code page, and no best-fit e either
        {"\xE3\x80\x9C", "?"},                 // U+301C, the wave dash that code page 932 lacks
        {"a\xF0\x9F\x98\x80z", "a?z"},         // beyond 16 bits: one character, one '?'
        {"A\xE6\x97", "A??"},                  // bytes that form no UTF-8 character: one '?' each
        {"\\x91 \x7F\r\n", "\\x91 \x7F\r\n"},  // ASCII as it is
    };
    for (const auto& [name, codePage] : CodePages932()) {
        for (const auto& c : cases) EXPECT_EQ(FromUtf8(c.utf8, *codePage), c.bytes) << name << ": " << c.utf8;
    }
}

// What UTF-8 as the code page does with the same bytes: the Linux rule.
TEST(CodePage, Utf8IsItsOwnCodePage) {
    EXPECT_EQ(FromUtf8("ID = 第2工場\n", Utf8CodePage()), "ID = 第2工場\n");
    EXPECT_EQ(FromUtf8("A\xE6\x97\xFF", Utf8CodePage()), "A???");
    EXPECT_EQ(Shown("\x91\xE6"
                    "2",
                    Utf8CodePage()),
              "\\x91\\xE62")
        << "code page 932's bytes are no UTF-8";
    EXPECT_EQ(Shown("\xE7\xAC\xAC\xC2\x9B", Utf8CodePage()), "第\\xC2\\x9B");
}

#ifdef _WIN32
// The Western code page: one byte a character, and bytes that C1 controls stand for.
TEST(CodePage, Windows1252HasNoPairsAndEscapesItsControls) {
    const auto codePage = windows::WindowsCodePage(1252);
    EXPECT_EQ(Shown("caf\xE9 \x80", *codePage), "café €");
    EXPECT_EQ(Shown("\x81\x9D"
                    "A",
                    *codePage),
              "\\x81\\x9DA");
    EXPECT_EQ(FromUtf8("café € 第", *codePage), "caf\xE9 \x80 ?");
}
#endif

}  // namespace
}  // namespace morvik
