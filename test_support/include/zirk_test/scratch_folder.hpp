// A folder of a test's own below the system's temporary folder (TMPDIR), made empty at construction and
// removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace zirktest {

class ScratchFolder {
public:
    // `tag` becomes part of the name, to tell whose folder a leftover was.
    explicit ScratchFolder(const std::string& tag);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace zirktest
