// Runs a test's checks in a process of its own: the test binary run again for that test alone, so
// what a process keeps from its first use (a chosen back end, a loaded library, objects torn down
// at its end) starts afresh there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "util/ScopeGuard.h"

namespace OrvelTest {

// Runs `body`, a test's checks, in a process of its own and expects every check to hold there.
// The death-test style it needs (the binary run again, not a bare fork of this process with its
// threads) holds for this call only: the binary's other tests keep the style they had.
template <typename Body>
void ExpectInAProcessOfItsOwn(Body body) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    const TScopeGuard restoreStyle([&style] { GTEST_FLAG_SET(death_test_style, style); });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace OrvelTest
