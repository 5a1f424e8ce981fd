// Text in a code page: Morvik's texts are UTF-8, while a Windows user's files, pipes and the unit's ID (set by
// the maker's Windows programs) are in the system's ANSI code page. The walk over the text is ours; a code page
// answers for one character at a time, so that tests can put a small one of their own behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvik {

class CodePage {
public:
    virtual ~CodePage() = default;
    // The character that `bytes` (not empty) begins with: its length in bytes, its code point in *character;
    // 0 when the bytes there are no character of the code page (a lead byte without its trail, an unassigned
    // code, a byte that is none).
    virtual std::size_t Decode(std::string_view bytes, char32_t* character) const = 0;
    // Appends the code page's bytes for `character` (a Unicode scalar value, not ASCII) to *bytes; false, with
    // nothing appended, when the code page lacks it.
    virtual bool Encode(char32_t character, std::string* bytes) const = 0;
};

// UTF-8 itself (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF): the text of Linux, and of
// Windows where UTF-8 is the ANSI code page.
const CodePage& Utf8CodePage();

// The code page of this system's text: UTF-8 on Linux, the ANSI code page on Windows.
const CodePage& SystemCodePage();

// `utf8` in the code page. A character the code page lacks, and each byte that is no UTF-8 character, becomes
// '?', as Windows writes what a code page cannot hold; ASCII stays as it is (every ANSI code page agrees with
// it there).
std::string FromUtf8(std::string_view utf8, const CodePage& codePage);

// The unit's ID as it may be shown, in UTF-8: up to its first zero byte, each character of the code page that
// is printable as it is, and every byte of anything else (C0 and C1 controls, DEL, bytes that form no
// character) as \xNN.
std::string PrintableId(const std::uint8_t* id, std::size_t length, const CodePage& codePage);

// The code point as UTF-8.
void AppendUtf8(char32_t character, std::string* utf8);

}  // namespace morvik
