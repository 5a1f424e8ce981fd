#include <cstdlib>
#include <string>
#include <vector>

#include "app.hpp"
#include "edit_console.hpp"
#include "windows_text.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main() {
    // Started from Explorer, the console is Morvik's alone and closes when it ends: what it said would flash
    // by unread.
    const bool windowOfItsOwn = morvik::windows::ConsoleOfItsOwn();
    // argv has passed through the ANSI code page, where a character outside it becomes '?'; the wide command
    // line keeps every character. The address and the texts are UTF-8. The password goes to the unit in the
    // ANSI code page, as from the unit's other Windows programs (whose password it may have set): a
    // character the code page cannot hold is refused, never sent as '?'.
    const wchar_t* commandLine = GetCommandLineW();
    std::vector<std::string> arguments = morvik::windows::Utf8Arguments(commandLine);
    const std::vector<std::wstring> wide = morvik::windows::WideArguments(commandLine);
    std::wstring password;
    if (wide.size() > 2) {
        password = wide[2];
    } else if (const wchar_t* variable = _wgetenv(L"MORVIK_PASSWORD"); variable != nullptr && *variable != L'\0') {
        password = variable;
        if (arguments.size() == 2) arguments.emplace_back();
    }
    bool passwordUnusable = false;
    if (arguments.size() > 2) passwordUnusable = !morvik::windows::ToAnsiCodePage(password, &arguments[2]);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    const auto console = morvik::MakeConsole(arguments.empty() ? "morvik" : pointers[0]);
    const int argc = static_cast<int>(arguments.size());
    const int status = morvik::RunMorvik(argc, pointers.data(), *console, passwordUnusable);
    if (windowOfItsOwn) {
        if (const auto note = morvik::OwnWindowNote(argc, status, morvik::windows::ProgramPath())) {
            console->Err(*note);
            morvik::windows::WaitForKey();
        }
    }
    return status;
}
