// zirksim: an emulated ZIRK-Q7 command service on loopback, for trying the toolkit and for its tests.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.hpp"
#include "unit_model.hpp"

namespace {

const char* const USAGE =
    "Usage: zirksim [options]\n"
    "An emulated ZIRK-Q7 unit: answers the command service (24-byte frames) like the unit does.\n"
    "\n"
    "  --address ADDR    IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 only if you mean it)\n"
    "  --port PORT       TCP port (default 49154)\n"
    "  --password TEXT   require authentication with this password before any other command\n"
    "  --version VALUE   the version word the unit reports (default 0x00010000)\n"
    "  --id TEXT         the unit's ID text (default \"ZIRK-Q7 EMULATOR\")\n"
    "  --no-wiring       no loopback wiring (P4->P1, PA->P2, DA0->AD0, DA1->AD1 x 4)\n"
    "  --fault KIND[:CODE]  misbehave from the start (see the fault control line)\n"
    "  --no-control      do not read control lines from standard input\n"
    "  --help            this text\n"
    "\n"
    "Every address other than the registers is plain memory that reads 0 until written. Whatever clients write,\n"
    "zirksim keeps at most 16 MiB of it, in pages of 256 bytes (65536 pages): once they are all in use, a write\n"
    "to another page takes the page written least recently, whose bytes are forgotten and read 0 again. Every\n"
    "write is answered as the unit answers it, kept or not. Nothing is kept when zirksim ends.\n"
    "\n"
    "One line per connection event goes to standard error. SIGINT or SIGTERM ends it.\n"
    "Started in the background from a shell (with &), it cannot read the terminal: it serves on without\n"
    "control lines (feed them through a pipe instead). A control line longer than 1 MiB is discarded whole.\n"
    "\n";

static_assert(zirksim::MEMORY_LIMIT == std::size_t{16} << 20 && zirksim::PagedMemory::PAGE_SIZE == 256 &&
                  zirksim::MAX_CONTROL_LINE == std::size_t{1} << 20,
              "the usage text names these figures");

bool ParseUnsigned(const char* text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || v > max) return false;
    *out = v;
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zirksim: %s\n(see zirksim --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zirksim::UnitOptions unit;
    zirksim::ServerOptions server;
    std::string fault;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long v = 0;
        if (option == "--help" || option == "-h") {
            std::fputs(USAGE, stdout);
            std::fputs(zirksim::UnitModel::ControlHelp(), stdout);
            return 0;
        } else if (option == "--no-wiring") {
            unit.wiring = false;
        } else if (option == "--no-control") {
            server.control = false;
        } else if (!hasValue) {
            return Fail("unknown option or missing value: " + option);
        } else if (option == "--address") {
            server.address = argv[++i];
        } else if (option == "--port") {
            if (!ParseUnsigned(argv[++i], 65535, &v) || v == 0) return Fail("bad port: " + std::string(argv[i]));
            server.port = static_cast<std::uint16_t>(v);
        } else if (option == "--password") {
            unit.password = argv[++i];
        } else if (option == "--version") {
            if (!ParseUnsigned(argv[++i], 0xFFFFFFFFul, &v)) return Fail("bad version: " + std::string(argv[i]));
            unit.version = static_cast<std::uint32_t>(v);
        } else if (option == "--id") {
            unit.id = argv[++i];
            if (unit.id.size() > 0xFFFF) return Fail("the ID is longer than 65535 bytes");
        } else if (option == "--fault") {
            fault = argv[++i];
        } else {
            return Fail("unknown option: " + option);
        }
    }
    zirksim::UnitModel model(unit);
    if (!fault.empty()) {
        std::string line = "fault " + fault;
        if (const auto colon = line.find(':'); colon != std::string::npos) line[colon] = ' ';
        bool ok = false;
        model.Control(line, &ok);
        if (!ok) return Fail("bad fault: " + fault);
    }
    return zirksim::RunServer(server, model);
}
