// A test fixture for the process frame: the temporary folder ($TMPDIR) is a fresh folder of the
// test's own, and whatever the test set up of the frame, the slot tables and the log is taken
// down again afterwards, also its named objects.
#pragma once

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "api/CameraSlots.h"
#include "platform/IpcName.h"
#include "util/Log.h"
#include "util/ProcessFrame.h"
#include "util/SystemsInUseBlock.h"

namespace OrvelTest {

class ProcessFrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("TMPDIR")) {
            mPreviousTmpdir = previous;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvelframeXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
        ::setenv("TMPDIR", mFolder.c_str(), 1);
    }

    void TearDown() override {
        if (GetInitialisationSemaphore() != nullptr) {
            ShutdownSDKProcess();
        }
        for (std::size_t slot = 0; slot < gSlotMicro.size(); ++slot) {
            gSlotMicro[slot].reset();
            gSlotCoolerOn[slot] = false;
            gTemperatureThreads[slot].mThread.reset();
            gTemperatureThreads[slot].mStopFlag.store(0);
            gTemperatureThreads[slot].mWakeEvent.Reset();
        }
        OrvelLog::Shutdown();
        if (mPreviousTmpdir) {
            ::setenv("TMPDIR", mPreviousTmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        std::filesystem::remove_all(mFolder);
        const std::string block =
            std::string(kSystemsInUseBlockName) + std::to_string(kSystemsInUseBlockNumber);
        ::shm_unlink(OrvelPlatform::IpcName(block).c_str());
        ::shm_unlink(
            OrvelPlatform::IpcName(std::string(kInitialisationSemaphoreName) + ".sem").c_str());
    }

    std::filesystem::path mFolder;
    std::optional<std::string> mPreviousTmpdir;
};

}  // namespace OrvelTest
