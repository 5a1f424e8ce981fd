// The unit's plain memory (every address that is no register), kept within a fixed budget whatever clients
// write: in pages of PAGE_SIZE bytes, at most budget / PAGE_SIZE of them. When they are all in use, a write to
// a new page takes the page written least recently, whose bytes are forgotten and read 0 again, as memory
// never written does. A page costs the same whatever its address, so ten million scattered writes cost what
// sixty-five thousand do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace zirksim {

class PagedMemory {
public:
    static constexpr std::size_t PAGE_SIZE = 256;

    explicit PagedMemory(std::size_t budgetBytes) : maxPages_(budgetBytes / PAGE_SIZE) {}

    std::uint8_t Get(std::uint32_t address) const;
    void Set(std::uint32_t address, std::uint8_t value);
    std::size_t KeptBytes() const { return pages_.size() * PAGE_SIZE; }

private:
    struct Page {
        std::uint32_t number = 0;
        std::array<std::uint8_t, PAGE_SIZE> bytes{};
    };

    std::size_t maxPages_;
    std::list<Page> pages_;  // the page written last first
    std::unordered_map<std::uint32_t, std::list<Page>::iterator> index_;
};

}  // namespace zirksim
