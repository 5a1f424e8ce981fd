#include "app.hpp"
#include "edit_console.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // MinGW's headers define it already
#endif
#include <windows.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);  // the texts are compiled as UTF-8; the console would show them in its own code page
#endif
    const auto console = morvik::MakeConsole(argc > 0 ? argv[0] : "morvik");
    return morvik::RunMorvik(argc, argv, *console);
}
