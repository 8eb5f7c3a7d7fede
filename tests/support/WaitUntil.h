// Waiting in tests for what the simulator's threads bring about.
#pragma once

#include <chrono>

#include "util/Clock.h"

namespace OrvelTest {

// Polls `done` every millisecond of SDK time until it holds or `realLimit` of real time has
// passed; its final answer. The limit is real time: the fixtures run the SDK clock a thousand
// times fast, and a loaded machine (a sanitised build beside other tests) holds the simulator's
// threads back in real time, so a limit in SDK time ran out while a series was still coming.
template <typename Done>
bool WaitUntil(Done done, std::chrono::seconds realLimit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        OrvelUtility::SdkClock::Sleep(1);
    }
    return true;
}

// As WaitUntil, polling every millisecond of real time: for a test that holds the SDK clock, where
// a sleep in SDK time would not end.
template <typename Done>
bool WaitUntilInRealTime(Done done, std::chrono::seconds realLimit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + realLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        OrvelUtility::SdkClock::SleepRealTime(1);
    }
    return true;
}

}  // namespace OrvelTest
