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

std::wstring Utf8ToWide(std::string_view text) {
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
    const int length =
        WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, utf8 ? nullptr : &lost);
    if (length <= 0 || lost) return false;
    bytes->assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), size, bytes->data(), length, nullptr, utf8 ? nullptr : &lost);
    return !lost;
}

std::vector<std::wstring> WideArguments(const wchar_t* commandLine) {
    int count = 0;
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
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}

bool WriteToConsole(void* console, std::string_view text) {
    const std::wstring wide = Utf8ToWide(text);
    for (std::size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
        if (WriteConsoleW(static_cast<HANDLE>(console), wide.data() + at, piece, &written, nullptr) == 0 ||
            written == 0) {
            return at > 0;  // once a part is shown, the bytes of the whole would show it twice
        }
        at += written;
    }
    return true;
}

std::string SystemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(buffer, &LocalFree);
    if (length == 0 || buffer == nullptr) return {};
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    return WideToUtf8(text);
}

}  // namespace morvik::windows
