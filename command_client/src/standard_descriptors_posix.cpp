// A standard descriptor that whoever started Morvik closed (`>&-`, `2>&-`, `<&-`) would be taken by the unit's
// socket, the first descriptor Morvik opens: its prompts and messages would go to the unit, and the unit's
// bytes would be read as commands. Each closed one is opened on /dev/null before anything else runs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

__attribute__((constructor(101))) void OpenClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is `fd` itself, the ones below it being open.
        if (open("/dev/null", O_RDWR) != fd) _exit(1);
    }
}

}  // namespace
