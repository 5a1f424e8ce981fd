// What a library file is for, from its header, so that a library Zirkconf cannot load is told before it is
// loaded (a DLL of the other bitness would only give a system error number).
#include <algorithm>
#include <array>
#include <fstream>

#include "zirkconf/device_library.hpp"

namespace zirkconf {
namespace {

// The DOS header's pointer to the PE signature; then the signature and the COFF file header.
constexpr std::uint64_t PE_POINTER_OFFSET = 0x3C;
// Four signature bytes and the 20-byte COFF header, so the array ends with the characteristics
// field at bytes 22 and 23.
constexpr std::size_t PE_HEADER_BYTES = 24;  // "PE\\0\\0", machine, ..., characteristics
constexpr std::uint16_t PE_MACHINE_I386 = 0x014C;
constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;
constexpr std::uint16_t PE_CHARACTERISTIC_DLL = 0x2000;

constexpr std::size_t ELF_HEADER_BYTES = 20;  // identification, type, machine
constexpr std::uint8_t ELF_CLASS_32 = 1;
constexpr std::uint8_t ELF_CLASS_64 = 2;
constexpr std::uint8_t ELF_DATA_LITTLE = 1;
constexpr std::uint8_t ELF_DATA_BIG = 2;
constexpr std::uint16_t ELF_TYPE_SHARED = 3;
constexpr std::uint16_t ELF_MACHINE_386 = 3;
constexpr std::uint16_t ELF_MACHINE_X86_64 = 62;

// A short read counts as failure, so a file cut off inside a header is never parsed from
// zero-filled bytes.
template <std::size_t N>
bool ReadExactly(const ReadBytesAt& read, std::uint64_t offset, std::array<std::uint8_t, N>& bytes) {
    return read(offset, bytes) == N;
}

std::uint16_t Little16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Little32(const std::uint8_t* p) {
    // Two little-endian halves: bytes 80 00 00 00 give 0x00000080.
    return static_cast<std::uint32_t>(Little16(p)) | static_cast<std::uint32_t>(Little16(p + 2)) << 16;
}

LibraryMachine ParsePe(const ReadBytesAt& read) {
    std::array<std::uint8_t, 4> pointer{};
    if (!ReadExactly(read, PE_POINTER_OFFSET, pointer)) return LibraryMachine::NotALibrary;
    std::array<std::uint8_t, PE_HEADER_BYTES> header{};
    // The four bytes at 0x3C give the offset of the PE signature; for example, 80 00 00 00 reads
    // the header at 0x80.
    if (!ReadExactly(read, Little32(pointer.data()), header)) return LibraryMachine::NotALibrary;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return LibraryMachine::NotALibrary;
    // Without the DLL flag the image is an executable program, not a library.
    if ((Little16(&header[22]) & PE_CHARACTERISTIC_DLL) == 0) return LibraryMachine::NotALibrary;  // a program
    // The machine field follows the signature; bytes 64 86 give 0x8664, which is PeX64.
    switch (Little16(&header[4])) {
        case PE_MACHINE_I386: return LibraryMachine::PeX86;
        case PE_MACHINE_AMD64: return LibraryMachine::PeX64;
        default: return LibraryMachine::PeOther;
    }
}

LibraryMachine ParseElf(const std::array<std::uint8_t, ELF_HEADER_BYTES>& header) {
    const std::uint8_t elfClass = header[4];
    const std::uint8_t data = header[5];
    if ((elfClass != ELF_CLASS_32 && elfClass != ELF_CLASS_64) || (data != ELF_DATA_LITTLE && data != ELF_DATA_BIG)) {
        return LibraryMachine::NotALibrary;
    }
    const auto field = [&](std::size_t at) {
        // Byte 5 of the identification picks the byte order for every later field; big-endian
        // takes the first byte as the high one.
        return data == ELF_DATA_LITTLE ? Little16(&header[at])
                                       : static_cast<std::uint16_t>(header[at] << 8 | header[at + 1]);
    };
    // e_type at offset 16 must say shared object; the machine follows at 18.
    if (field(16) != ELF_TYPE_SHARED) return LibraryMachine::NotALibrary;  // a program or an object file
    const std::uint16_t machine = field(18);
    if (elfClass == ELF_CLASS_32 && machine == ELF_MACHINE_386) return LibraryMachine::Elf32;
    if (elfClass == ELF_CLASS_64 && machine == ELF_MACHINE_X86_64) return LibraryMachine::Elf64;
    return LibraryMachine::ElfOther;
}

}  // namespace

LibraryMachine ParseLibraryHeader(const ReadBytesAt& read) {
    std::array<std::uint8_t, ELF_HEADER_BYTES> start{};
    const std::size_t got = read(0, start);
    // Two bytes are enough to recognise MZ, because ParsePe reads its own headers; ELF is parsed
    // straight from these bytes, so all 20 are needed.
    if (got >= 2 && start[0] == 'M' && start[1] == 'Z') return ParsePe(read);
    if (got == start.size() && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F') {
        return ParseElf(start);
    }
    return LibraryMachine::NotALibrary;
}

LibraryMachine ParseLibraryHeader(std::span<const std::uint8_t> file) {
    return ParseLibraryHeader([file](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
        // An offset past the end reads nothing, which ReadExactly treats as failure.
        if (offset >= file.size()) return 0;
        const auto available = file.subspan(static_cast<std::size_t>(offset));
        const std::size_t count = std::min(buffer.size(), available.size());
        std::copy_n(available.begin(), count, buffer.begin());
        return count;
    });
}

LibraryMachine ReadLibraryMachine(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return LibraryMachine::NotALibrary;
    return ParseLibraryHeader([&stream](std::uint64_t offset, std::span<std::uint8_t> buffer) -> std::size_t {
        // A previous short read sets eof and fail, which would make this seekg fail; clearing
        // first lets each read start fresh.
        stream.clear();
        if (!stream.seekg(static_cast<std::streamoff>(offset))) return 0;
        stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        // gcount gives the bytes actually read, so a short file yields a short count instead of
        // failing outright.
        return static_cast<std::size_t>(stream.gcount());
    });
}

// Fixed when compiling from the target's predefined macros; an x86-64 build with 32-bit pointers
// (__ILP32__) is not reported as Elf64.
LibraryMachine ProcessMachine() {
#if defined(_WIN32) && defined(__x86_64__)
    return LibraryMachine::PeX64;
#elif defined(_WIN32) && defined(__i386__)
    return LibraryMachine::PeX86;
#elif defined(_WIN32)
    return LibraryMachine::PeOther;
#elif defined(__x86_64__) && !defined(__ILP32__)
    return LibraryMachine::Elf64;
#elif defined(__i386__)
    return LibraryMachine::Elf32;
#else
    return LibraryMachine::ElfOther;  // dlopen itself tells a library of another processor
#endif
}

std::string DescribeMachine(LibraryMachine machine) {
    switch (machine) {
        case LibraryMachine::NotALibrary: return "ライブラリではないファイル";
        case LibraryMachine::PeX86: return "32 ビット x86 用の Windows DLL";
        case LibraryMachine::PeX64: return "64 ビット x64 用の Windows DLL";
        case LibraryMachine::PeOther: return "x86 でも x64 でもない Windows DLL";
        case LibraryMachine::Elf32: return "32 ビット x86 用の共有ライブラリ";
        case LibraryMachine::Elf64: return "64 ビット x86-64 用の共有ライブラリ";
        case LibraryMachine::ElfOther: return "x86 でも x86-64 でもない共有ライブラリ";
    }
    // Reached only for a value outside the listed machines, and yields an empty text.
    return {};
}

}  // namespace zirkconf
