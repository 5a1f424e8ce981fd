// zirksim: an emulated ZIRK-Q7 command service on loopback, for trying the toolkit and for its tests.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.hpp"
#include "unit_model.hpp"

#ifndef ZIRKSIM_VERSION
// Used by --version when the build defines no version of its own.
#define ZIRKSIM_VERSION "0.0.0"
#endif

namespace {

// A standard descriptor that whoever started zirksim closed would be taken by the first descriptor zirksim
// opens, the stop pipe made before main among them: the log would then read as a stop, or a client's socket
// would get the log. Each closed one is opened on /dev/null first, before any other initialisation.
__attribute__((constructor(101))) void OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails with EBADF only for a closed descriptor; an open one, or any other
        // failure, is left alone.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is `fd` itself, the ones below it being open.
        if (open("/dev/null", O_RDWR) != fd) _exit(1);
    }
}

// --help prints this, followed by the unit model's help on control lines.
const char* const USAGE =
    "Usage: zirksim [options]\n"
    "An emulated ZIRK-Q7 unit: answers the command service (24-byte frames) like the unit does.\n"
    "\n"
    "  --address ADDR    IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 only if you mean it)\n"
    "  --port PORT       TCP port (default 49154)\n"
    "  --password TEXT   require authentication with this password before any other command\n"
    "  --unit-version VALUE  the version word the unit reports (default 0x00010000)\n"
    "  --id TEXT         the unit's ID text (default \"ZIRK-Q7 EMULATOR\")\n"
    "  --no-wiring       no loopback wiring (P4->P1, PA->P2, DA0->AD0, DA1->AD1 x 4)\n"
    "  --fault KIND[:CODE]  misbehave from the start (see the fault control line)\n"
    "  --no-control      do not read control lines from standard input\n"
    "  --max-clients N   clients served at once, 1 to 65536 (default 1024); more wait to be accepted\n"
    "  --help            this text\n"
    "  --version         write zirksim's version and end\n"
    "\n"
    "Every address other than the registers is plain memory that reads 0 until written. Whatever clients write,\n"
    "zirksim keeps at most 16 MiB of it, in pages of 256 bytes (65536 pages): once they are all in use, a write\n"
    "to another page takes the page written least recently, whose bytes are forgotten and read 0 again. Every\n"
    "write is answered as the unit answers it, kept or not. Nothing is kept when zirksim ends.\n"
    "\n"
    "A client that does not read its answers is served no more once 1 MiB of answers waits for it, and\n"
    "clients hold 64 MiB of answers and of requests not yet complete together at most (one answer more and\n"
    "1 KiB of input each); a client that reads is always served. Each client has its share of every round,\n"
    "however busy the others are. A client that shuts its sending side still gets the answers to all it sent\n"
    "before. The soft limit of open files is raised as far as the clients need (up to the hard limit).\n"
    "\n"
    "One line per connection event goes to standard error. Neither the log nor the answers to control lines\n"
    "ever hold zirksim up: when their reader falls behind by 1 MiB, whole lines are dropped, and the log says\n"
    "how many once the reader has caught up. SIGINT or SIGTERM ends it.\n"
    "Started in the background from a shell (with &), it cannot read the terminal: it serves on without\n"
    "control lines (feed them through a pipe instead). A control line longer than 1 MiB is discarded whole.\n"
    "\n";

// The usage text spells these figures out, so changing a constant stops the build until the text
// and this check are changed together.
static_assert(zirksim::MEMORY_LIMIT == std::size_t{16} << 20 && zirksim::PagedMemory::PAGE_SIZE == 256 &&
                  zirksim::MAX_CONTROL_LINE == std::size_t{1} << 20 &&
                  zirksim::MAX_PENDING_OUTPUT == std::size_t{1} << 20 &&
                  zirksim::MAX_TOTAL_HELD == std::size_t{64} << 20 && zirksim::INPUT_ALLOWANCE == 1024 &&
                  zirksim::MAX_CLIENTS == 1024 && zirksim::MAX_WAITING_TEXT == std::size_t{1} << 20,
              "the usage text names these figures");

// Descriptors besides the clients': standard streams, the listener, the stop pipe, the log's and the answers'
// own descriptions, and some to spare.
constexpr rlim_t OWN_DESCRIPTORS = 16;

// Raises the soft limit of open files as far as `clients` need, within the hard limit; says when it falls short.
void RaiseDescriptorLimit(std::size_t clients) {
    rlimit limit{};
    // With the default 1024 clients this asks for 1040 descriptors.
    const rlim_t want = static_cast<rlim_t>(clients) + OWN_DESCRIPTORS;
    // The limit is left alone when it cannot be read or is already high enough.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= want) return;
    // An unlimited hard limit allows exactly `want`; otherwise the hard limit caps it, e.g. a hard
    // limit of 512 gives 512 and the warning below.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
    // After a failed raise, the limit is read again so that the warning reports the one in force.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < want) {
        std::fprintf(stderr,
                     "zirksim: open files limited to %llu: fewer than %zu clients can be served at once; further "
                     "connections wait until a descriptor is free\n",
                     static_cast<unsigned long long>(limit.rlim_cur), clients);
    }
}

// Base 0 accepts decimal, 0x hex and leading-0 octal. A leading '-' is refused because strtoul
// would wrap it to a large value. Trailing text ("12abc"), out-of-range input and values above
// `max` fail too.
bool ParseUnsigned(const char* text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || v > max) return false;
    *out = v;
    return true;
}

// Usage errors exit with 2, apart from the server's 0 on stop and 1 on failure.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zirksim: %s\n(see zirksim --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zirksim::UnitOptions unit;
    zirksim::ServerOptions server;
    std::string fault;
    // Options are read left to right, and a repeated option overrides the earlier one. An earlier
    // bad option fails before a later --help is reached.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The options without a value are matched above this test, so any other option given last
        // fails here as "unknown option or missing value". A value-taking option takes the next
        // argument even if it starts with "--".
        const bool hasValue = i + 1 < argc;
        unsigned long v = 0;
        if (option == "--help" || option == "-h") {
            std::fputs(USAGE, stdout);
            std::fputs(zirksim::UnitModel::ControlHelp(), stdout);
            return 0;
        } else if (option == "--version") {
            std::fputs("zirksim " ZIRKSIM_VERSION "\n", stdout);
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
            // Port 0 is refused along with anything above 65535.
            if (!ParseUnsigned(argv[++i], 65535, &v) || v == 0) return Fail("bad port: " + std::string(argv[i]));
            server.port = static_cast<std::uint16_t>(v);
        } else if (option == "--password") {
            unit.password = argv[++i];
        } else if (option == "--unit-version") {
            // Any 32-bit value is accepted, e.g. "0x00010000" gives 65536.
            if (!ParseUnsigned(argv[++i], 0xFFFFFFFFul, &v)) return Fail("bad unit version: " + std::string(argv[i]));
            unit.version = static_cast<std::uint32_t>(v);
        } else if (option == "--id") {
            unit.id = argv[++i];
            if (unit.id.size() > 0xFFFF) return Fail("the ID is longer than 65535 bytes");
        } else if (option == "--fault") {
            // Only the last --fault counts; it is applied once the model exists.
            fault = argv[++i];
        } else if (option == "--max-clients") {
            if (!ParseUnsigned(argv[++i], 65536, &v) || v == 0)
                return Fail("bad client count: " + std::string(argv[i]));
            // Only 1 to 65536 gets here.
            server.maxClients = v;
        } else {
            return Fail("unknown option: " + option);
        }
    }
    // The model is built only after every option is parsed, so the order of the unit's options
    // does not matter.
    zirksim::UnitModel model(unit);
    if (!fault.empty()) {
        // "KIND:" without a code would misbehave on every command, which only "KIND" means.
        if (fault.back() == ':') return Fail("bad fault: " + fault + " (a command code must follow the colon)");
        // "KIND:CODE" becomes the control line "fault KIND CODE". The prefix holds no colon, so
        // the first colon found is the user's, e.g. "KIND:5" gives "fault KIND 5".
        std::string line = "fault " + fault;
        if (const auto colon = line.find(':'); colon != std::string::npos) line[colon] = ' ';
        bool ok = false;
        // The answer text is not used; only `ok` decides whether the fault was accepted.
        model.Control(line, &ok);
        if (!ok) return Fail("bad fault: " + fault);
    }
    // A shortfall only warns: the server still starts, and extra connections wait.
    RaiseDescriptorLimit(server.maxClients);
    // The server's status, 0 after a stop or 1 after a failure, becomes the exit status.
    return zirksim::RunServer(server, model);
}
