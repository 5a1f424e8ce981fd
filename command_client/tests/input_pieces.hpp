// Input for the console's line reader as a terminal or a pipe delivers it: in pieces. And the check that the
// reader cuts the same lines as the C library's fgets on the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#endif

namespace morvik::testing {

// A temporary file read back as a binary stream, removed when it is closed. On Windows not tmpfile(), which
// the C library makes in the root folder of the current drive, where a user may not write.
inline std::FILE* BinaryScratchFile() {
#ifdef _WIN32
    static int next = 0;
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "morvik-test-" + std::to_string(_getpid()) + "-" + std::to_string(next++);
        const int fd = _wopen((folder / name).c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) return _fdopen(fd, "w+b");
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

// Delivers `input` in pieces of the given sizes, taken in turn; then the end of input.
class Pieces {
public:
    Pieces(std::string input, std::vector<std::size_t> sizes) : input_(std::move(input)), sizes_(std::move(sizes)) {}
    Pieces(std::string input, std::size_t size) : Pieces(std::move(input), std::vector<std::size_t>{size}) {}

    long operator()(char* bytes, std::size_t room) {
        std::size_t n = sizes_[turn_++ % sizes_.size()];
        n = std::min({n == 0 ? 1 : n, room, input_.size() - at_});
        std::memcpy(bytes, input_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }

private:
    std::string input_;
    std::vector<std::size_t> sizes_;
    std::size_t at_ = 0;
    std::size_t turn_ = 0;
};

// Reads `input` through a LineReader over `source` and through fgets with buffers of `size` bytes, and expects
// the same result and the same buffer bytes at every call, up to and including the end of input.
inline void CompareWithFgets(const std::string& input, Pieces& source, std::size_t size, const std::string& context) {
    std::FILE* file = BinaryScratchFile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
    std::rewind(file);
    LineReader reader([&source](char* bytes, std::size_t room) { return source(bytes, room); });
    std::vector<char> expected(size), got(size);
    for (std::size_t call = 0; call < input.size() + 2; ++call) {
        std::memset(expected.data(), 0xAA, size);
        std::memset(got.data(), 0xAA, size);
        const bool fgetsRead = std::fgets(expected.data(), static_cast<int>(size), file) != nullptr;
        const bool readerRead = reader.ReadLine(got.data(), size);
        ASSERT_EQ(readerRead, fgetsRead) << context << ", call " << call;
        ASSERT_EQ(std::memcmp(got.data(), expected.data(), size), 0) << context << ", call " << call;
        if (!fgetsRead) break;
    }
    std::fclose(file);
}

}  // namespace morvik::testing
