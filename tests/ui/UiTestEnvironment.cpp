// The test program's application goes when its tests have ended, not among the exit handlers,
// where Qt's own statics may already be gone.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace UiTest {

std::unique_ptr<QApplication>& ApplicationHolder() {
    static std::unique_ptr<QApplication> application;
    return application;
}

namespace {

class TApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { ApplicationHolder().reset(); }
};

// GoogleTest owns and deletes the registered environment.
::testing::Environment* const gApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

}  // namespace
}  // namespace UiTest
