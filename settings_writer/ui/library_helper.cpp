#include "library_helper.hpp"

namespace zirkconf::ui {

// No helper yet: a library of the other bitness is told as one nothing here can serve.
std::unique_ptr<LibraryHelper> MakeLibraryHelper(const std::filesystem::path& /*programFolder*/) {
    return nullptr;
}

}  // namespace zirkconf::ui
