// Runs a test's checks in a process of its own: the test binary run again for that test alone, so
// what a process keeps from its first use (a chosen back end, a loaded library, objects torn down
// at its end) starts afresh there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace OrvelTest {

// Runs `body`, a test's checks, in a process of its own and expects every check to hold there.
template <typename Body>
void ExpectInAProcessOfItsOwn(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace OrvelTest
