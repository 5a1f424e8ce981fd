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
    // line keeps every character, and the unit gets the password's UTF-8 bytes, as from Linux.
    const std::vector<std::string> arguments = morvik::windows::Utf8Arguments(GetCommandLineW());
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    const auto console = morvik::MakeConsole(arguments.empty() ? "morvik" : pointers[0]);
    return morvik::RunMorvik(static_cast<int>(arguments.size()), pointers.data(), *console);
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
