#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app.hpp"
#include "edit_console.hpp"

int main(int argc, char** argv) {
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
}
