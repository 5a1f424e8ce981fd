#include "chunk_memory.hpp"

#include <cstdint>
#include <new>

// Under AddressSanitizer every chunk comes from the heap, where it checks each access.
#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#define KELPRA_HUGE_PAGES 1
#endif

namespace kelpra {

char* AllocateChunk(qsizetype bytes) {
#ifdef KELPRA_HUGE_PAGES
    if (bytes % HUGE_PAGE == 0) {
        // Mapped a page more than needed, so that the chunk can start on a huge-page boundary.
        const std::size_t span = std::size_t(bytes + HUGE_PAGE);
        void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        char* const base = static_cast<char*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        char* const aligned = base + (std::uintptr_t(HUGE_PAGE) - address % HUGE_PAGE) % HUGE_PAGE;
        if (aligned != base) munmap(base, std::size_t(aligned - base));
        if (char* const end = aligned + bytes; end != base + span) munmap(end, std::size_t(base + span - end));
        madvise(aligned, std::size_t(bytes), MADV_HUGEPAGE);
        return aligned;
    }
#endif
    return new char[std::size_t(bytes)];
}

void FreeChunk(char* data, [[maybe_unused]] qsizetype bytes) {
#ifdef KELPRA_HUGE_PAGES
    if (bytes % HUGE_PAGE == 0) {
        munmap(data, std::size_t(bytes));
        return;
    }
#endif
    delete[] data;
}

}  // namespace kelpra
