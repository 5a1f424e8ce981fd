/*
 * Adapts Windows' own conversions to Morvik's UTF-8 texts: SystemConversions puts a code page
 * number behind the CodePage interface one character at a time, and SystemCodePage keeps a single
 * one for the ANSI code page. The UTF-8, UTF-16 and ANSI conversions each ask the system for the
 * length first, then convert into a buffer of exactly that size. Console output, command-line
 * arguments, the program path and system messages all pass through UTF-16 and come back as UTF-8.
 */
#include "windows_text.hpp"

#include <algorithm>
#include <memory>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, whose types it uses

namespace morvik::windows {

namespace {

class SystemConversions : public CodePage {
public:
    explicit SystemConversions(UINT number) : number_(number) {}

    // Returns how many bytes made the character, 1 or 2, or 0 when they make none. With
    // MB_ERR_INVALID_CHARS a byte sequence the code page does not assign fails with 0 rather than
    // turning into U+FFFD.
    std::size_t Decode(std::string_view bytes, char32_t* character) const override {
        // The lead and trail bytes of a double-byte character are judged together; a lead byte without a
        // trail that makes a character is no character by itself.
        const std::size_t length = IsDBCSLeadByteEx(number_, static_cast<BYTE>(bytes[0])) ? 2 : 1;
        if (bytes.size() < length) return 0;
        wchar_t wide[2];
        const int n =
            MultiByteToWideChar(number_, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(length), wide, 2);
        // A single unit must not be a surrogate, and two units must be a high then a low
        // surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (n == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) {
            *character = wide[0];
        } else if (n == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
            *character = 0x10000 + ((static_cast<char32_t>(wide[0]) - 0xD800) << 10) + (wide[1] - 0xDC00);
        } else {
            return 0;
        }
        return length;
    }

    bool Encode(char32_t character, std::string* bytes) const override {
        wchar_t wide[2];
        int units = 1;
        // Characters past 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
        // high ten bits 0x3D give D83D and low ten bits 0x200 give DE00.
        if (character >= 0x10000) {
            wide[0] = static_cast<wchar_t>(0xD800 + ((character - 0x10000) >> 10));
            wide[1] = static_cast<wchar_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
            units = 2;
        } else {
            wide[0] = static_cast<wchar_t>(character);
        }
        // No best fit: a near character (e for é, 8 for ∞) would pass for another text.
        char out[8];
        BOOL lost = FALSE;
        // `lost` is set when the code page had to put its default character in place of this one,
        // so such a character counts as absent.
        const int n = WideCharToMultiByte(number_, WC_NO_BEST_FIT_CHARS, wide, units, out, sizeof out, nullptr, &lost);
        if (n <= 0 || lost) return false;
        bytes->append(out, static_cast<std::size_t>(n));
        return true;
    }

private:
    UINT number_;
};

}  // namespace

std::unique_ptr<CodePage> WindowsCodePage(unsigned number) {
    return std::make_unique<SystemConversions>(number);
}

std::wstring Utf8ToWide(std::string_view text) {
    // Returns early because the system calls fail on a zero length. A failed size query gives 0
    // and so an empty result.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string WideToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

bool ToAnsiCodePage(std::wstring_view text, std::string* bytes) {
    bytes->clear();
    if (text.empty()) return true;
    const UINT codePage = GetACP();
    const int size = static_cast<int>(text.size());
    // UTF-8 as the code page holds every character, and takes no question about a default character.
    const bool utf8 = codePage == CP_UTF8;
    BOOL lost = FALSE;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    // For a code page other than UTF-8, `lost` reports a character that had no place there.
    // WC_ERR_INVALID_CHARS makes a lone surrogate fail instead.
    const int length =
        WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, utf8 ? nullptr : &lost);
    if (length <= 0 || lost) return false;
    bytes->assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), size, bytes->data(), length, nullptr, utf8 ? nullptr : &lost);
    return !lost;
}

std::vector<std::wstring> WideArguments(const wchar_t* commandLine) {
    int count = 0;
    // The system allocates the array in one block, which LocalFree releases on every return. A
    // null array, from a failed split, gives no arguments.
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> arguments(CommandLineToArgvW(commandLine, &count), &LocalFree);
    std::vector<std::wstring> wide;
    if (arguments == nullptr) return wide;
    for (int i = 0; i < count; ++i) wide.emplace_back(arguments.get()[i]);
    return wide;
}

std::vector<std::string> Utf8Arguments(const wchar_t* commandLine) {
    std::vector<std::string> utf8;
    for (const std::wstring& argument : WideArguments(commandLine)) utf8.push_back(WideToUtf8(argument));
    return utf8;
}

void* ConsoleOf(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // _get_osfhandle gives INVALID_HANDLE_VALUE for a stream without a handle. GetConsoleMode
    // succeeds only on a console, so a file or a pipe gives null.
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}

bool WriteToConsole(void* console, std::string_view text) {
    const std::wstring wide = Utf8ToWide(text);
    for (std::size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        // Writes at most 8192 UTF-16 units a call and goes on from what was written: 20000 units
        // taken whole go as 8192, 8192 and 3616.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
        if (WriteConsoleW(static_cast<HANDLE>(console), wide.data() + at, piece, &written, nullptr) == 0 ||
            written == 0) {
            return at > 0;  // once a part is shown, the bytes of the whole would show it twice
        }
        at += written;
    }
    return true;
}

bool ConsoleOfItsOwn() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) return false;
    DWORD processes[2];
    // With room for two, the count is 1 only when this process alone is attached to the console.
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Ends with a key, or when the console can no longer be read (closed). Mouse and focus events, and the
    // release of a key pressed before, are passed over.
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (ReadConsoleInputW(input, &record, 1, &read) == 0 || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

std::string ProgramPath() {
    // A long path does not fit MAX_PATH characters; none is longer than 32767.
    for (const DWORD size : {static_cast<DWORD>(MAX_PATH), DWORD{32768}}) {
        std::wstring path(size, L'\0');
        // GetModuleFileNameW returns the full buffer size when it truncated the path, so only a
        // length below `size` is the whole path.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
        if (length == 0) return {};
        if (length < size) {
            path.resize(length);
            return WideToUtf8(path);
        }
    }
    return {};
}

std::string SystemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes the system allocate the text and store its address in `buffer`.
    // IGNORE_INSERTS leaves placeholders such as %1 as they stand.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(buffer, &LocalFree);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring_view text(buffer, length);
    // System messages end in a line end, and sometimes a space before it: "text.\r\n" becomes
    // "text."
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    return WideToUtf8(text);
}

}  // namespace morvik::windows

namespace morvik {

const CodePage& SystemCodePage() {
    // Built once, at the first call. It is null when the ANSI code page is UTF-8, and then the
    // UTF-8 code page is the answer.
    static const std::unique_ptr<CodePage> ansi = GetACP() == CP_UTF8 ? nullptr : windows::WindowsCodePage(GetACP());
    return ansi ? *ansi : Utf8CodePage();
}

}  // namespace morvik
