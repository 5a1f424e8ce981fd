// Every test runs with a home and XDG folders made for it below the build's test-homes folder (zirk-test-run),
// and with the variables it was registered with. If the launcher were ever dropped (a CMake policy, a new way
// of registering), tests would quietly write the user's own settings, Morvik history and flash image: these
// cases fail instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// True when `path` lies strictly inside `folder`.
bool IsInside(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

TEST(TestHome, HomeIsMadeForTheTestBelowTheBuild) {
    const std::string home = Variable("HOME");
    ASSERT_TRUE(IsInside(home, ZIRK_TEST_HOMES))
        << "HOME is \"" << home << "\", not below " << ZIRK_TEST_HOMES << ": the test runs without zirk-test-run";
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_EQ(fs::path(home).lexically_normal().parent_path(), fs::path(ZIRK_TEST_HOMES).lexically_normal());
}

TEST(TestHome, XdgFoldersLieInTheHome) {
    const std::string home = Variable("HOME");
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = Variable(name);
        EXPECT_TRUE(IsInside(folder, home)) << name << " is \"" << folder << "\", HOME \"" << home << "\"";
        EXPECT_TRUE(fs::is_directory(folder)) << name;
    }
}

// The sanitizer options and a test's own ENVIRONMENT reach it by the same way as the home.
TEST(TestHome, RegisteredVariablesArrive) {
    EXPECT_EQ(Variable("ZIRK_TEST_HOME_MARK"), "registered");
#ifdef ZIRK_TEST_SANITIZED
    EXPECT_NE(Variable("ASAN_OPTIONS").find("detect_leaks=1"), std::string::npos);
#endif
}

}  // namespace
