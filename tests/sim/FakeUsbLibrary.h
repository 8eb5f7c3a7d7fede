// A fake USB library of the build's sim-libs, bound by name as the SDK binds it, for the tests that
// look at the simulated bus as each library shows it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "device/UsbSimulation.h"
#include "platform/DynamicLoader.h"
#include "util/PathString.h"

namespace OrvelTest {

class FakeUsbLibrary {
public:
    explicit FakeUsbLibrary(const char* name)
        : mDirectory(SimLibsDirectory().c_str()), mLoader(TPathString(name), &mDirectory, true) {
        EXPECT_EQ(mLoader.Open(), OrvelUtility::TOrvelDynamicLoader::kLoaded) << name;
    }
    ~FakeUsbLibrary() { mLoader.Close(); }
    FakeUsbLibrary(const FakeUsbLibrary&) = delete;
    FakeUsbLibrary& operator=(const FakeUsbLibrary&) = delete;

    template <class Function>
    Function Entry(const char* name) const {
        auto* const entry = reinterpret_cast<Function>(mLoader.GetFunction(name));
        if (entry == nullptr) {
            ADD_FAILURE() << "no entry point " << name;
            std::abort();
        }
        return entry;
    }

private:
    TPathString mDirectory;
    OrvelUtility::TOrvelDynamicLoader mLoader;
};

}  // namespace OrvelTest
