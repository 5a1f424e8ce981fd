// The maker's library loaded at run time (the stand-in built from the simulated unit) and the choice of the
// unit: which file wins, and what the user is told when it cannot be used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "flash_helpers.hpp"
#include "memory_unit.hpp"
#include "recording_window.hpp"
#include "simulated_unit_fixture.hpp"
#include "zirk_test/scratch_folder.hpp"
#include "zirkconf/device_library.hpp"

namespace zirkconf {
namespace {

namespace fs = std::filesystem;

// Paths from the STAND_IN_LIBRARY and STAND_IN_NO_ERASE_LIBRARY macros; the second is the library
// the "export missing" case expects to be refused.
const fs::path STAND_IN = STAND_IN_LIBRARY;
const fs::path STAND_IN_NO_ERASE = STAND_IN_NO_ERASE_LIBRARY;

// Sets the variable for the whole process, overwriting any earlier value, so a library loaded
// later in the same process sees it.
void SetEnvironment(const char* name, const fs::path& value) {
#ifdef _WIN32
    _putenv_s(name, value.string().c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// A missing file gives an empty vector, since the failed stream yields no lines.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void WriteText(const fs::path& file, const std::string& text) {
    // Binary mode keeps every byte as given, including zeros and any 0x0A.
    std::ofstream(file, std::ios::binary) << text;
}

// The first bytes of a DLL for `machine` (0x014C x86, 0x8664 x64), or of an ELF shared object of the
// given class for `machine` (3 i386, 62 x86-64): enough for the header, never loadable.
std::string PeHeader(std::uint16_t machine) {
    // 0x80 + 24 bytes end at the COFF characteristics word. e_lfanew at 0x3C points to 0x80, where
    // "PE" and two zero bytes precede the machine at 0x84. 0x80 + 23 is the high byte of
    // characteristics, where 0x20 is the DLL flag 0x2000.
    std::string bytes(0x80 + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = '\x80';
    bytes.replace(0x80, 2, "PE");
    // The machine field is little-endian, low byte first.
    bytes[0x84] = static_cast<char>(machine & 0xFF);
    bytes[0x85] = static_cast<char>(machine >> 8);
    bytes[0x80 + 23] = 0x20;  // a DLL
    return bytes;
}
std::string ElfHeader(char elfClass, char machine) {
    std::string bytes(64, '\0');
    // The literal is split so the hex escape stops at 7F instead of taking the E that follows.
    bytes.replace(0, 4,
                  "\x7F"
                  "ELF");
    // Class at 4 (1 is 32-bit), 1 at 5 for little-endian, type 3 at 16, and the machine's low byte
    // at 18.
    bytes[4] = elfClass;
    bytes[5] = 1;
    bytes[16] = 3;  // shared object
    bytes[18] = machine;
    return bytes;
}

// A helper that serves one machine: it gives an in-memory unit, or fails to start.
class FakeHelper final : public LibraryHelper {
public:
    LibraryMachine serves = LibraryMachine::PeX86;
    bool startFails = false;
    std::vector<fs::path> started;

    bool Serves(LibraryMachine machine) const override { return machine == serves; }
    // Records each library it is asked to start, in order. A failing start returns no device plus
    // its cause text, which the "helper fails to start" case expects in the problem.
    LoadedLibrary Start(const fs::path& library) override {
        started.push_back(library);
        if (startFails) return {nullptr, "補助プログラムが応答しません。"};
        return {std::make_unique<testing::MemoryUnit>(), {}};
    }
};

// A machine this process does not load, and that the header reader tells.
LibraryMachine OtherMachine() {
    // Whichever PE machine this process is not; an ELF process gets PeX86.
    return ProcessMachine() == LibraryMachine::PeX86 ? LibraryMachine::PeX64 : LibraryMachine::PeX86;
}
std::string OtherMachineHeader() {
    return PeHeader(OtherMachine() == LibraryMachine::PeX86 ? 0x014C : 0x8664);
}

class DeviceLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Puts the image and call trace written by the STAND_IN library into this fixture's
        // scratch folder.
        SetEnvironment("ZIRK_STAND_IN_FLASH", standInImage);
        SetEnvironment("ZIRK_STAND_IN_TRACE", trace);
    }

    zirktest::ScratchFolder folder{"device-library"};
    const fs::path standInImage = folder.Path() / "stand-in-flash.bin";
    const fs::path trace = folder.Path() / "trace.txt";
    // Lies in a subfolder not created here, so a file there shows the simulated unit was used.
    const fs::path simulatedImage = folder.Path() / "simulated" / "unit-flash.bin";
};

TEST_F(DeviceLibraryTest, CallsReachTheLoadedLibraryWithTheirArguments) {
    LoadedLibrary loaded = LoadDeviceLibrary(STAND_IN);
    ASSERT_TRUE(loaded.device) << loaded.cause;
    DeviceAccess& device = *loaded.device;

    DeviceSession handle = 0;
    device.TAVO_OpenA(handle, "192.168.0.10", TAVO_OPEN_OPTION);
    // A nonzero handle is the only sign the open worked.
    ASSERT_NE(handle, 0u);
    std::array<std::uint8_t, 128> record{};
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i);
    // 4096 + 128 = 4224 is the offset the trace below expects.
    EXPECT_EQ(device.TAVO_FlashWrite(handle, 4096 + 128, record.data(), 128), TAVO_OK);
    std::array<std::uint8_t, 4096> block{};
    EXPECT_EQ(device.TAVO_FlashRead(handle, 4096, block.data(), 4096), TAVO_OK);
    // block[133] is record byte 5, and block[0], never written, reads 0xFF as erased flash does.
    EXPECT_EQ(block[128 + 5], 5);
    EXPECT_EQ(block[0], 0xFF);
    // Erasing block 1 covers bytes 4096 to 8191, as the check on the image at the end confirms.
    EXPECT_EQ(device.TAVO_FlashEraseBlk(handle, 1), TAVO_OK);
    EXPECT_NE(device.TAVO_FlashRead(handle, 9000, block.data(), 4096), TAVO_OK) << "past the image's end";
    device.TAVO_Close(handle);
    // Without an address the library gets a null pointer (the unit asks DHCP).
    DeviceSession second = 0;
    device.TAVO_OpenA(second, nullptr, TAVO_OPEN_OPTION);
    device.TAVO_Close(second);

    // Each trace line is the call, its arguments and its returned status as a signed decimal, so
    // 0xE0000102 appears in its int32 form.
    const std::string h = std::to_string(handle);
    const std::string h2 = std::to_string(second);
    const std::string outOfRange = std::to_string(static_cast<std::int32_t>(0xE0000102u));
    EXPECT_EQ(Lines(trace), (std::vector<std::string>{
                                "OpenA 192.168.0.10 1082130432 " + h + " 0",
                                "FlashWrite " + h + " 4224 128 0",
                                "FlashRead " + h + " 4096 4096 0",
                                "FlashEraseBlk " + h + " 1 0",
                                "FlashRead " + h + " 9000 4096 " + outOfRange,
                                "Close " + h + " 0",
                                "OpenA (null) 1082130432 " + h2 + " 0",
                                "Close " + h2 + " 0",
                            }));
    // After the erase, bytes 4096 to 8191 are all 0xFF again, so the record written at 4224 is
    // gone.
    const testing::Flash image = testing::ReadFile(standInImage);
    ASSERT_GE(image.size(), 8192u);
    for (std::size_t i = 4096; i < 8192; ++i) ASSERT_EQ(image[i], 0xFF) << "erased, offset " << i;
}

// Which unit serves, and what the user is told when a library is there but cannot serve.
TEST_F(DeviceLibraryTest, ChoosesTheUnitAndTellsAnUnusableLibrary) {
    const fs::path first = folder.Path() / "program";
    const fs::path second = folder.Path() / "system";
    const fs::path text = folder.Path() / "notes.dll";
    const fs::path other = folder.Path() / "other-machine.dll";
    const fs::path otherClass = folder.Path() / "other-class.so";
    const fs::path missing = folder.Path() / "missing" / "TAVOMOD.dll";
    fs::create_directories(first);
    fs::create_directories(second);
    // A text file with a library's extension, to be refused as not a library.
    WriteText(text, "TAVO_OpenA\n");
    WriteText(other, OtherMachineHeader());
    const bool elf64 = ProcessMachine() == LibraryMachine::Elf64;
    // On a 64-bit ELF process this is a 32-bit i386 object (class 1, machine 3); elsewhere it is a
    // PE for the other machine, which the helper serves.
    WriteText(otherClass, elf64 ? ElfHeader(1, 3) : OtherMachineHeader());
    const auto putLibrary = [](const fs::path& into) {
        // The copy takes DEVICE_LIBRARY_NAME, the name looked for in folders, replacing any
        // earlier copy.
        fs::copy_file(STAND_IN, into / DEVICE_LIBRARY_NAME, fs::copy_options::overwrite_existing);
    };
    FakeHelper helper;
    helper.serves = OtherMachine();
    FakeHelper failingHelper;
    failingHelper.serves = OtherMachine();
    // Serves the same machine as helper but fails to start, so the cause it gives must reach the
    // problem text.
    failingHelper.startFails = true;

    using Kind = DeviceChoice::Kind;
    const struct {
        const char* what;
        // Built by a function so that cases placing libraries do it after the loop has cleared the
        // folders.
        std::function<DeviceSearch()> search;
        Kind kind;
        fs::path path;
        std::vector<std::string> told;  // parts of the problem
    } cases[] = {
        {"named library",
         [&] {
             return DeviceSearch{STAND_IN.string(), {}, simulatedImage, nullptr};
         },
         Kind::Library,
         STAND_IN,
         {}},
        {"named file missing",
         [&] {
             // A named library means the folder list is not used, even though first is listed.
             return DeviceSearch{missing.string(), {first}, simulatedImage, nullptr};
         },
         Kind::Unusable,
         missing,
         {missing.string(), "ファイルがありません。"}},
        {"named text file",
         [&] {
             return DeviceSearch{text.string(), {}, simulatedImage, nullptr};
         },
         Kind::Unusable,
         text,
         {text.string(), "ライブラリではない"}},
        {"export missing",
         [&] {
             return DeviceSearch{STAND_IN_NO_ERASE.string(), {}, simulatedImage, nullptr};
         },
         Kind::Unusable,
         STAND_IN_NO_ERASE,
         {STAND_IN_NO_ERASE.string(), "関数 TAVO_FlashEraseBlk がありません。"}},
        {"other machine, no helper",
         [&] {
             return DeviceSearch{other.string(), {}, simulatedImage, nullptr};
         },
         Kind::Unusable,
         other,
         {other.string(), DescribeMachine(OtherMachine())}},
        {"other class",
         [&] {
             // The result depends on the process: only on a 64-bit ELF process is this file
             // unusable.
             return DeviceSearch{otherClass.string(), {}, simulatedImage, &helper};
         },
         elf64 ? Kind::Unusable : Kind::Library, otherClass,
         elf64 ? std::vector<std::string>{otherClass.string(), DescribeMachine(LibraryMachine::Elf32)}
               : std::vector<std::string>{}},
        {"other machine, served by the helper",
         [&] {
             // The file refused without a helper becomes a library once a helper serves its
             // machine.
             return DeviceSearch{other.string(), {}, simulatedImage, &helper};
         },
         Kind::Library,
         other,
         {}},
        {"helper fails to start",
         [&] {
             return DeviceSearch{other.string(), {}, simulatedImage, &failingHelper};
         },
         Kind::Unusable,
         other,
         {other.string(), "補助プログラムが応答しません。"}},
        {"found in the second folder",
         [&] {
             putLibrary(second);
             // An empty name means none is named, so the folders are searched in order.
             return DeviceSearch{"", {first, second}, simulatedImage, nullptr};
         },
         Kind::Library,
         second / DEVICE_LIBRARY_NAME,
         {}},
        {"the first folder before the second",
         [&] {
             putLibrary(first);
             putLibrary(second);
             return DeviceSearch{"", {first, second}, simulatedImage, nullptr};
         },
         Kind::Library,
         first / DEVICE_LIBRARY_NAME,
         {}},
        {"named before the folders, never a fall-back",
         [&] {
             putLibrary(first);
             // The copy in first is ignored: a named file that is missing stays unusable.
             return DeviceSearch{missing.string(), {first}, simulatedImage, nullptr};
         },
         Kind::Unusable,
         missing,
         {"ファイルがありません。"}},
        {"nothing named or found",
         [&] {
             // With nothing named or found, the simulated unit is chosen at simulatedImage.
             return DeviceSearch{"", {first, second}, simulatedImage, nullptr};
         },
         Kind::Simulated,
         simulatedImage,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share the folders and the image path, so each starts with none of the three files
        // present.
        fs::remove(first / DEVICE_LIBRARY_NAME);
        fs::remove(second / DEVICE_LIBRARY_NAME);
        fs::remove(simulatedImage);
        const DeviceChoice choice = ChooseDevice(c.search());
        // Every choice carries a device, even an unusable one, so transfers can still be run
        // against it.
        ASSERT_TRUE(choice.device);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.path, c.path);
        for (const std::string& part : c.told) {
            EXPECT_NE(choice.problem.find(part), std::string::npos) << choice.problem << "\nlacks " << part;
        }
        // Only an unusable choice has problem text.
        if (c.kind != Kind::Unusable) {
            EXPECT_EQ(choice.problem, "");
            continue;
        }
        EXPECT_NE(choice.problem.find("できません"), std::string::npos) << "says transfers cannot work";
        // Every transfer fails at the open, and a write is never reported as done.
        std::vector<std::string> log;
        testing::RecordingWindow window(log);
        window.controls = testing::Sample(1);
        // Write and Read each show one message, the connect failure.
        window.Write(*choice.device);
        window.Read(*choice.device);
        ASSERT_EQ(window.messages.size(), 2u);
        EXPECT_EQ(window.messages[0].text, MSG_CONNECT_FAILED);
        EXPECT_EQ(window.messages[1].text, MSG_CONNECT_FAILED);
        EXPECT_FALSE(fs::exists(simulatedImage)) << "no fall-back to the simulated unit";
    }
    // Where the other class is the other bitness of a DLL, the helper serves it too.
    const std::vector<fs::path> served =
        elf64 ? std::vector<fs::path>{other} : std::vector<fs::path>{otherClass, other};
    // Only helper's starts are checked: just other on a 64-bit ELF process, elsewhere otherClass
    // then other, following case order.
    EXPECT_EQ(helper.started, served);
}

// A library named wins over the simulated unit's image: a write lands in the library's unit only.
TEST_F(DeviceLibraryTest, TheLibraryWinsOverTheSimulatedImage) {
    // The same search as the "named library" case, now followed by a full write.
    const DeviceChoice choice = ChooseDevice(DeviceSearch{STAND_IN.string(), {}, simulatedImage, nullptr});
    ASSERT_EQ(choice.kind, DeviceChoice::Kind::Library) << choice.problem;
    std::vector<std::string> log;
    testing::RecordingWindow window(log);
    window.controls = testing::Sample(2);
    window.Write(*choice.device);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, MSG_WRITE_DONE);
    // The simulated image is never created.
    EXPECT_FALSE(fs::exists(simulatedImage));
    // Slot 0 of the STAND_IN library's image holds exactly the encoded Sample(2) record.
    EXPECT_EQ(testing::SlotAt(testing::ReadFile(standInImage), 0), EncodeSettings(testing::Sample(2)));
}

// A TAVOMOD.dll planted in the folder Zirkconf is started from, or along PATH, is never taken: only the
// program's folder and the system folder are searched.
TEST_F(DeviceLibraryTest, ALibraryInTheCurrentFolderOrOnPathIsIgnored) {
    const fs::path planted = folder.Path() / "downloads";
    fs::create_directories(planted);
    // A copy of STAND_IN under the searched name, in a folder that is neither the program's nor
    // the system's.
    fs::copy_file(STAND_IN, planted / DEVICE_LIBRARY_NAME);
    const fs::path before = fs::current_path();
    const char* path = std::getenv("PATH");
    const std::string pathBefore = path != nullptr ? path : "";
    fs::current_path(planted);
    // The planted folder goes first in PATH, joined with ';'.
    SetEnvironment("PATH", planted.string() + (pathBefore.empty() ? "" : ";" + pathBefore));
    // ChooseDevice runs while the current folder and PATH point at planted, and both are restored
    // before any check.
    const DeviceChoice choice = ChooseDevice(DeviceSearch{"", LibraryFolders(), simulatedImage, nullptr});
    fs::current_path(before);
    SetEnvironment("PATH", pathBefore);
    // None of the searched folders is the planted one.
    for (const fs::path& searched : LibraryFolders()) EXPECT_FALSE(fs::equivalent(searched, planted)) << searched;
    // Simulated shows the planted copy was not loaded.
    EXPECT_EQ(choice.kind, DeviceChoice::Kind::Simulated) << choice.path;
    EXPECT_EQ(choice.path, simulatedImage);
}

}  // namespace
}  // namespace zirkconf
