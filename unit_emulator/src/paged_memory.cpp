#include "paged_memory.hpp"

#include <iterator>
#include <utility>

namespace zirksim {

std::uint8_t PagedMemory::Get(std::uint32_t address) const {
    const auto it = index_.find(address / PAGE_SIZE);
    return it == index_.end() ? 0 : it->second->bytes[address % PAGE_SIZE];
}

void PagedMemory::Set(std::uint32_t address, std::uint8_t value) {
    const std::uint32_t number = address / PAGE_SIZE;
    const auto it = index_.find(number);
    if (it != index_.end()) {
        pages_.splice(pages_.begin(), pages_, it->second);
        it->second->bytes[address % PAGE_SIZE] = value;
        return;
    }
    // A zero needs no page: memory never written reads 0.
    if (value == 0 || maxPages_ == 0) return;
    if (pages_.size() < maxPages_) {
        pages_.emplace_front();
        index_.emplace(number, pages_.begin());
    } else {
        // The oldest page and its index entry are reused rather than freed and allocated again, so that a
        // stream of new pages leaves the memory in use as it is.
        const auto oldest = std::prev(pages_.end());
        auto entry = index_.extract(oldest->number);
        entry.key() = number;
        index_.insert(std::move(entry));
        oldest->bytes.fill(0);
        pages_.splice(pages_.begin(), pages_, oldest);
    }
    Page& page = pages_.front();
    page.number = number;
    page.bytes[address % PAGE_SIZE] = value;
}

}  // namespace zirksim
