// What Morvik's options write on Linux and the other POSIX systems.
#include "app.hpp"

namespace morvik {

const char* const HELP_OPTION_TEXT =
    "morvik ADDRESS [PASSWORD]\n"
    "\n"
    "Connects to the command service of a ZIRK-Q7 unit at ADDRESS (a dotted IPv4 address or a host name) on\n"
    "TCP port 49154, authenticates with PASSWORD when one is given, prints the unit's version, initialises its\n"
    "pulse counters and offers the prompt \"ZIRK-Q7> \". Type \"help\" at the prompt for the commands and \"q\" to\n"
    "quit; Enter alone repeats the last line. A line of more than 255 characters is refused whole.\n"
    "\n"
    "Without PASSWORD, the password is taken from the environment variable MORVIK_PASSWORD (when it is not\n"
    "empty). Prefer it: an argument is wiped from the program's argument memory once read, but until then other\n"
    "users can see it (ps), and it stays in the shell's history.\n"
    "\n"
    "Options (in place of the address):\n"
    "  -h, --help   write this text and end\n"
    "  --version    write the program's version and end\n"
    "\n"
    "Exit status: 0 after q/quit or the end of input; -5 (251) without an address; -3 (253) when no connection\n"
    "is made; otherwise the status of the failed exchange: -1 (255) socket error, -2 (254) invalid argument,\n"
    "-4 (252) timeout, -5 (251) unexpected answer, -7 (249) refused. 1 when standard output could not be\n"
    "written (a full disk) and nothing else failed.\n";
bool IsHelpOption(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

std::string UnknownOption(std::string_view option) {
    return "morvik: unknown option " + std::string(option) + "\n";
}

}  // namespace morvik
