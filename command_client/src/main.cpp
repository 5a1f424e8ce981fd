#include "app.hpp"
#include "edit_console.hpp"

#ifdef _WIN32
#include <string>
#include <vector>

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
    const auto console = morvik::MakeConsole(argc > 0 ? argv[0] : "morvik");
    return morvik::RunMorvik(argc, argv, *console);
#endif
}
