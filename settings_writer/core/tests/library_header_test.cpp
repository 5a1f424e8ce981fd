// What a library file is for, from its header: the kinds Zirkconf loads, serves from the helper or refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zirk_test/scratch_folder.hpp"
#include "zirkconf/device_library.hpp"

namespace zirkconf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `size` bytes of `value` least significant first, starting at `at`. For example,
// value 0x80 with size 4 at 0x3C gives 80 00 00 00. bytes.at throws if the vector is too short.
void PutLittle(Bytes& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// A DOS stub pointing at a PE signature and COFF header at `pointer`; the file ends with that header.
Bytes Pe(std::uint16_t machine, std::uint16_t characteristics, std::uint32_t pointer = 0x80) {
    // pointer + 24 covers the 4-byte signature and the 20-byte COFF header, so the 2-byte field at
    // pointer + 22 ends the file. With the default 0x80 the file is 0x98 bytes.
    Bytes bytes(pointer + 24, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Offset 0x3C holds the 4-byte pointer to the PE signature.
    PutLittle(bytes, 0x3C, pointer, 4);
    bytes[pointer] = 'P';
    bytes[pointer + 1] = 'E';
    PutLittle(bytes, pointer + 4, machine, 2);
    PutLittle(bytes, pointer + 22, characteristics, 2);
    return bytes;
}

// The first 64 bytes of an ELF file; `big` writes type and machine big-endian.
Bytes Elf(std::uint8_t elfClass, std::uint16_t type, std::uint16_t machine, bool big = false) {
    Bytes bytes(64, 0);
    bytes[0] = 0x7F;
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = elfClass;
    // Byte 5 is the ELF data encoding (1 little-endian, 2 big-endian) and byte 6 the ELF version.
    bytes[5] = big ? 2 : 1;
    bytes[6] = 1;
    // Picks which of the two bytes gets the low half. For example, machine 62 (0x3E) written
    // big-endian gives bytes 18 and 19 = 00 3E.
    const auto put = [&](std::size_t at, std::uint16_t value) {
        bytes[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(value);
        bytes[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
    };
    put(16, type);
    put(18, machine);
    return bytes;
}

// Takes the bytes by value; resize drops the tail, or pads with zeros if asked for more.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

constexpr std::uint16_t DLL = 0x2102;  // executable, 32-bit machine, DLL
constexpr std::uint16_t EXE = 0x0102;
constexpr std::uint16_t ET_EXEC = 2;
constexpr std::uint16_t ET_DYN = 3;

TEST(LibraryHeader, TellsTheMachineOrThatItIsNoLibrary) {
    // The cut cases trim right at field boundaries. 0x80 + 23 drops the last characteristics byte,
    // 0x3E keeps only half of the pointer at 0x3C, and 19 keeps the first ELF machine byte but not
    // the second.
    const struct {
        const char* what;
        Bytes file;
        LibraryMachine machine;
    } cases[] = {
        {"x86 DLL", Pe(0x014C, DLL), LibraryMachine::PeX86},
        {"x64 DLL", Pe(0x8664, DLL), LibraryMachine::PeX64},
        {"ARM64 DLL", Pe(0xAA64, DLL), LibraryMachine::PeOther},
        {"x64 DLL with its header far in", Pe(0x8664, DLL, 0x12340), LibraryMachine::PeX64},
        {"x64 program, no DLL", Pe(0x8664, EXE), LibraryMachine::NotALibrary},
        {"PE header cut one byte short", Cut(Pe(0x8664, DLL), 0x80 + 23), LibraryMachine::NotALibrary},
        {"PE pointer past the end", Cut(Pe(0x8664, DLL, 0x200), 0x100), LibraryMachine::NotALibrary},
        {"PE pointer itself cut short", Cut(Pe(0x8664, DLL), 0x3E), LibraryMachine::NotALibrary},
        {"DOS stub without PE signature",
         [] {
             // At the default pointer 0x80, byte 0x81 is the 'E' of the signature.
             Bytes b = Pe(0x8664, DLL);
             b[0x81] = 'X';
             return b;
         }(),
         LibraryMachine::NotALibrary},
        {"MZ alone", Text("MZ"), LibraryMachine::NotALibrary},
        {"ELF 64 x86-64 shared object", Elf(2, ET_DYN, 62), LibraryMachine::Elf64},
        {"ELF 32 i386 shared object", Elf(1, ET_DYN, 3), LibraryMachine::Elf32},
        {"ELF 64 AArch64", Elf(2, ET_DYN, 183), LibraryMachine::ElfOther},
        {"ELF 32 with x86-64 (x32)", Elf(1, ET_DYN, 62), LibraryMachine::ElfOther},
        {"ELF 64 big-endian PowerPC", Elf(2, ET_DYN, 21, true), LibraryMachine::ElfOther},
        {"ELF 64 big-endian fields read as such", Elf(2, ET_DYN, 62, true), LibraryMachine::Elf64},
        {"ELF program", Elf(2, ET_EXEC, 62), LibraryMachine::NotALibrary},
        {"ELF of no class", Elf(0, ET_DYN, 62), LibraryMachine::NotALibrary},
        {"ELF cut before its machine", Cut(Elf(2, ET_DYN, 62), 19), LibraryMachine::NotALibrary},
        {"empty file", Bytes{}, LibraryMachine::NotALibrary},
        {"text file", Text("TAVO_OpenA TAVO_Close\n"), LibraryMachine::NotALibrary},
    };
    // Each row's label is streamed into the failure message, so a mismatch names its case.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLibraryHeader(c.file), c.machine) << c.what;
    }
}

// The header is a few bytes; a library of many megabytes is never read whole.
TEST(LibraryHeader, ReadsOnlyTheHeader) {
    // A pointer of 0x12340 makes the file 74584 bytes long, so reading it whole would far exceed
    // the 64-byte budget checked below.
    const Bytes file = Pe(0x8664, DLL, 0x12340);
    std::vector<std::pair<std::uint64_t, std::size_t>> asked;
    // The reader records each (offset, size) request and copies only what lies inside the file. It
    // returns a short count, or 0, for requests past the end.
    const LibraryMachine machine = ParseLibraryHeader([&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        asked.emplace_back(offset, buffer.size());
        const std::size_t count = offset < file.size() ? std::min(buffer.size(), file.size() - offset) : 0;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
        return count;
    });
    EXPECT_EQ(machine, LibraryMachine::PeX64);
    std::size_t total = 0;
    for (const auto& [offset, size] : asked) total += size;
    // The limits leave room for a few small reads, such as the pointer and the header it points
    // to, but never for the file as a whole.
    EXPECT_LE(total, 64u);
    EXPECT_LE(asked.size(), 3u);
}

TEST(LibraryHeader, ReadsAFileAndTellsOneMissingAsNoLibrary) {
    const zirktest::ScratchFolder folder("library-header");
    // Stores the bytes as a file in the scratch folder and returns its path.
    const auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(folder.Path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder.Path() / name;
    };
    EXPECT_EQ(ReadLibraryMachine(write("x86.dll", Pe(0x014C, DLL, 0x4000))), LibraryMachine::PeX86);
    // 0x90 cuts the default header, which ends at 0x98, inside its COFF fields.
    EXPECT_EQ(ReadLibraryMachine(write("cut.dll", Cut(Pe(0x014C, DLL), 0x90))), LibraryMachine::NotALibrary);
    // Neither a missing file nor a folder raises an error; both come back as NotALibrary.
    EXPECT_EQ(ReadLibraryMachine(folder.Path() / "missing.dll"), LibraryMachine::NotALibrary);
    EXPECT_EQ(ReadLibraryMachine(folder.Path()), LibraryMachine::NotALibrary) << "a folder";
}

}  // namespace
}  // namespace zirkconf
