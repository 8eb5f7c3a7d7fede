// The test helper that runs a test's checks in a process of its own.
#include "support/ProcessOfItsOwn.h"

#include <gtest/gtest.h>

#include <string>

#include "util/ScopeGuard.h"

namespace {

TEST(ProcessOfItsOwn, LeavesTheDeathTestStyleAsItFoundIt) {
    // Set here, so that a test run before this one in the same process changes nothing.
    const std::string before = GTEST_FLAG_GET(death_test_style);
    const TScopeGuard restore([&before] { GTEST_FLAG_SET(death_test_style, before); });
    GTEST_FLAG_SET(death_test_style, "fast");
    OrvelTest::ExpectInAProcessOfItsOwn([] { EXPECT_EQ(1 + 1, 2); });
    EXPECT_EQ(GTEST_FLAG_GET(death_test_style), "fast");
}

}  // namespace
