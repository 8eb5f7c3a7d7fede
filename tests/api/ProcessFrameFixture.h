// A test fixture for the process frame: the temporary folder ($TMPDIR) is a fresh folder of the
// test's own, and whatever the test set up of the frame, the slot tables and the log is taken
// down again afterwards, also its named objects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/CameraSlots.h"
#include "api/ProcessFrame.h"
#include "api/ProcessFrameObjects.h"
#include "api/SlotTableTeardown.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDirectory.h"
#include "util/Log.h"

namespace OrvelTest {

class ProcessFrameFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (GetInitialisationSemaphore() != nullptr) {
            ShutdownSDKProcess();
        }
        ClearApiSlotTables();
        OrvelLog::Shutdown();
        RemoveProcessFrameObjects();
    }

    // Made below the earlier temporary folder, then named by TMPDIR until the fixture ends.
    const TempDirectory mFolder{"orvelframe"};
    const ScopedEnvironment mTmpdir{"TMPDIR", mFolder.Path().c_str()};
};

}  // namespace OrvelTest
