#include "app.hpp"
#include "edit_console.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include "windows_text.hpp"
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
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
    return morvik::RunMorvik(static_cast<int>(arguments.size()), pointers.data(), *console, passwordUnusable);
#else
    // Every local user can read the argument memory (ps, /proc/PID/cmdline) as long as the program runs: the
    // password is copied out of it and wiped there before anything else happens.
    std::vector<std::string> arguments(argv, argv + argc);
    if (argc > 2) std::memset(argv[2], 0, arguments[2].size());
    if (arguments.size() == 2) {
        if (const char* password = std::getenv(morvik::PASSWORD_VARIABLE); password != nullptr && *password != '\0')
            arguments.emplace_back(password);
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    const auto console = morvik::MakeConsole(argc > 0 ? argv[0] : "morvik");
    return morvik::RunMorvik(static_cast<int>(arguments.size()), pointers.data(), *console);
#endif
}
