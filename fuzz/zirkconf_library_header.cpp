// The header reader of Zirkconf's device library on any file, against a reading of the two formats written
// apart here (fixed offsets, no reader): the same machine, or the same refusal, and never more than the
// header's few bytes asked for, wherever the PE pointer points.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "check.hpp"
#include "zirkconf/device_library.hpp"

namespace {

using zirkconf::LibraryMachine;

// Reads `size` bytes as an unsigned number; `big` reverses the byte order, so bytes 01 02 give
// 0x0201 little-endian and 0x0102 big-endian.
std::uint64_t Number(const std::uint8_t* p, int size, bool big) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint64_t{p[big ? size - 1 - i : i]} << (8 * i);
    return value;
}

LibraryMachine Model(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && std::memcmp(data, "MZ", 2) == 0) {
        // The offset of the PE header sits at 0x3C, so anything shorter than 0x40 bytes cannot
        // hold it.
        if (size < 0x40) return LibraryMachine::NotALibrary;
        const std::uint64_t pe = Number(data + 0x3C, 4, false);
        // pe is 64 bits wide, so pe + 24 cannot wrap; those 24 bytes are the 4-byte signature plus
        // the 20-byte file header that follows it.
        if (pe + 24 > size || std::memcmp(data + pe, "PE\0\0", 4) != 0) return LibraryMachine::NotALibrary;
        // Bit 0x2000 of the characteristics field marks a DLL; a PE file without it is no library.
        if ((Number(data + pe + 22, 2, false) & 0x2000) == 0) return LibraryMachine::NotALibrary;
        const std::uint64_t machine = Number(data + pe + 4, 2, false);
        return machine == 0x14C    ? LibraryMachine::PeX86
               : machine == 0x8664 ? LibraryMachine::PeX64
                                   : LibraryMachine::PeOther;
    }
    // The ELF type and machine fields sit at offsets 16 to 19, so 20 bytes are the least that can
    // be read.
    if (size < 20 || std::memcmp(data,
                                 "\x7F"
                                 "ELF",
                                 4) != 0)
        return LibraryMachine::NotALibrary;
    // Byte 4 must name 32-bit or 64-bit (1 or 2), and byte 5 must name little-endian or big-endian
    // (1 or 2).
    if ((data[4] != 1 && data[4] != 2) || (data[5] != 1 && data[5] != 2)) return LibraryMachine::NotALibrary;
    const bool big = data[5] == 2;
    // Type 3 is a shared object; every other type is refused.
    if (Number(data + 16, 2, big) != 3) return LibraryMachine::NotALibrary;
    const std::uint64_t machine = Number(data + 18, 2, big);
    // The machine must also match the class: x86 (3) only with 32-bit, x86-64 (62) only with
    // 64-bit; any other pairing gives ElfOther.
    if (data[4] == 1 && machine == 3) return LibraryMachine::Elf32;
    if (data[4] == 2 && machine == 62) return LibraryMachine::Elf64;
    return LibraryMachine::ElfOther;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LibraryMachine expected = Model(data, size);
    FUZZ_CHECK(zirkconf::ParseLibraryHeader(std::span<const std::uint8_t>(data, size)) == expected);

    // The second pass reads through a callback, and `asked` adds up every buffer requested, so the
    // reader may ask for at most 64 bytes in all, whatever offset the PE pointer gives.
    std::size_t asked = 0;
    const LibraryMachine machine =
        zirkconf::ParseLibraryHeader([&](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
            asked += buffer.size();
            FUZZ_CHECK(asked <= 64);
            // An offset past the file yields 0 bytes, and a read at the tail yields fewer bytes
            // than asked; the result must still match the model.
            if (offset >= size) return 0;
            const std::size_t count = std::min<std::uint64_t>(buffer.size(), size - offset);
            std::memcpy(buffer.data(), data + offset, count);
            return count;
        });
    FUZZ_CHECK(machine == expected);
    return 0;
}
