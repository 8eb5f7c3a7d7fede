// The test program's application goes when its tests have ended, not among the exit handlers,
// where Qt's own statics may already be gone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "UiTestSupport.h"
#include "support/TempDirectory.h"

namespace UiTest {

std::unique_ptr<QApplication>& ApplicationHolder() {
    static std::unique_ptr<QApplication> application;
    return application;
}

namespace {

std::unique_ptr<OrvelTest::TempDirectory>& XdgFolder() {
    static std::unique_ptr<OrvelTest::TempDirectory> folder;
    return folder;
}

}  // namespace

void UseTemporaryXdgFolders() {
    XdgFolder() = std::make_unique<OrvelTest::TempDirectory>("orvel_ui_xdg_");
    const std::filesystem::path& root = XdgFolder()->Path();
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }
}

namespace {

class TApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        ApplicationHolder().reset();
        XdgFolder().reset();
    }
};

// GoogleTest owns and deletes the registered environment.
::testing::Environment* const gApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

}  // namespace
}  // namespace UiTest
