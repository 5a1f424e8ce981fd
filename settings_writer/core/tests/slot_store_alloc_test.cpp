// The slot store must not touch the heap: it runs against a flash without any allocator behind it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

#include "memory_unit.hpp"
#include "zirkconf/slot_store.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ZIRKCONF_COUNT_ALLOCATIONS 0  // the sanitizer owns operator new
#else
#define ZIRKCONF_COUNT_ALLOCATIONS 1
#endif

#if ZIRKCONF_COUNT_ALLOCATIONS
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

// The replacement pair hands malloc's memory to free; GCC cannot tell that they belong together.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (g_counting.load()) {
        ++g_allocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace zirkconf {
namespace {

TEST(SlotStoreMemory, NoHeapAllocationAcrossAFullRollOver) {
#if !ZIRKCONF_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under the address sanitizer";
#else
    testing::MemoryUnit device;
    DeviceSession session = 0;
    device.TAVO_OpenA(session, nullptr, TAVO_OPEN_OPTION);
    device.SetRecording(false);  // a list of calls would allocate
    std::array<std::uint8_t, 128> record;
    record.fill(0x42);
    record[0] = record[1] = 0x00;
    std::array<std::uint8_t, 128> latest{};
    int failures = 0;
    g_allocations = 0;
    g_counting = true;
    for (int n = 0; n < 40; ++n) {  // past the erase of the full block
        failures += AppendSlot(device, session, SETTINGS_BLOCK, record) != 0 ? 1 : 0;
        failures += ReadLastSlot(device, session, SETTINGS_BLOCK, latest) != 0 ? 1 : 0;
    }
    g_counting = false;
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(g_allocations.load(), 0);
#endif
}

}  // namespace
}  // namespace zirkconf
