// Windows only: Morvik's texts are UTF-8, while Windows hands out its command line, host names and console in
// UTF-16. Going through the wide-character interfaces, nothing is lost to the ANSI code page.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.hpp"

namespace morvik::windows {

// A Windows code page by its number (932, 1252, ...), one character at a time through the system's own
// conversions. SystemCodePage() is the ANSI code page's (UTF-8's own where that is UTF-8).
std::unique_ptr<CodePage> WindowsCodePage(unsigned number);

// Conversions between UTF-8 and UTF-16; what is no character in the source becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The text in the system's ANSI code page, as the unit's other Windows programs send a password; false when
// a character of it has no place there (it would go out as '?').
bool ToAnsiCodePage(std::wstring_view text, std::string* bytes);

// The arguments of a command line (GetCommandLineW's text) as the system splits them, program name first,
// as they are and each in UTF-8.
std::vector<std::wstring> WideArguments(const wchar_t* commandLine);
std::vector<std::string> Utf8Arguments(const wchar_t* commandLine);

// The console behind a standard stream, or null when the stream goes to a file or a pipe, where the text goes
// out in the ANSI code page.
void* ConsoleOf(std::FILE* stream);

// Writes UTF-8 text to a console through its wide-character interface, so that it shows right whatever the
// console's code page. False when the console took none of it.
bool WriteToConsole(void* console, std::string_view text);

// True when standard input is a console that belongs to this process alone: Morvik was started from Explorer
// or a shortcut, not from a command prompt, and its window closes as soon as it ends. Asked at the start, before
// anyone else could attach to the console.
bool ConsoleOfItsOwn();
// Waits until a key is pressed at the console of standard input; returns at once when it cannot read there.
void WaitForKey();
// The path of the running program, in UTF-8.
std::string ProgramPath();

// The system's own description of an error code, in UTF-8, without its line end; empty when it has none.
std::string SystemMessage(unsigned long code);

}  // namespace morvik::windows
