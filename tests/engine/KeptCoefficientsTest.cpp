// The engine's coefficient record outlives the process that wrote it, as a camera's EEPROM
// outlives a program: one process of this test program writes the record to the default camera,
// the next, on a new simulated camera of the same serial, reads it back through the SDK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "RecordingLogger.h"
#include "api/orvelsdk.h"
#include "engine/BrixelEEPROMData.h"
#include "engine/EMCalibrate.h"
#include "engine/EMProfile.h"
#include "sim/head/KeptStateFile.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedTimeScale.h"
#include "support/ThisTestInChildProcess.h"

namespace engine_test {
namespace {

// Which of the two processes this is; unset in the test that starts them.
constexpr const char* kStepVariable = "ORVEL_KEPT_COEFFICIENTS_STEP";
constexpr const char* kSharedStateVariable = "ORVEL_TEST_SHARED_SIM_STATE";

// The fit the first process gives slot `slot`'s profile: values no factory record holds.
TBrixelEEPROMData::TSlot WrittenSlot(int32_t slot) {
    return {1.5f + slot, -2.5f - slot, 3.5f + slot, 0.25f + slot};
}

class KeptCoefficientsTest : public EnginePciTest {
protected:
    void TearDown() override {
        mEngine.Detach();
        EnginePciTest::TearDown();
    }

    // The first process: a fitted profile for each slot of an EM speed, and the engine's write.
    void WriteRecord() {
        ASSERT_EQ(Connect(mEngine), 0);
        AddFittedProfiles(mEngine, [](int32_t slot) {
            const TBrixelEEPROMData::TSlot values = WrittenSlot(slot);
            TEMFitRecord fit;
            fit.mbCalculated = true;
            fit.mCoefficientA = values.mCoefficientA;
            fit.mCoefficientB = values.mCoefficientB;
            fit.mCoefficientC = values.mCoefficientC;
            fit.mbShiftCalculated = true;
            fit.mShiftFactor = values.mShiftFactor;
            return fit;
        });
        ASSERT_FALSE(mEngine.mFitProfiles.empty());
        ASSERT_EQ(mEngine.WriteCoefficients(), 0);
    }

    // The next process: the record the SDK read from the camera at Initialize holds the fits,
    // and the SDK's gain conversion takes its coefficients from it.
    void ReadRecordBack() {
        ASSERT_EQ(Connect(mEngine), 0);
        TBrixelEEPROMData record;
        ASSERT_EQ(record.Read(), 0);
        int32_t used = 0;
        for (int32_t slot = 0; slot < static_cast<int32_t>(mEngine.mSlotHSSpeeds.size()); ++slot) {
            if (!mEngine.IsCoefficientSlotUsed(slot)) {
                continue;
            }
            ++used;
            SCOPED_TRACE(slot);
            const TBrixelEEPROMData::TSlot expected = WrittenSlot(slot);
            TBrixelEEPROMData::TSlot values;
            ASSERT_EQ(record.GetSlot(static_cast<uint32_t>(slot), values), 0);
            EXPECT_EQ(values.mCoefficientA, expected.mCoefficientA);
            EXPECT_EQ(values.mCoefficientB, expected.mCoefficientB);
            EXPECT_EQ(values.mCoefficientC, expected.mCoefficientC);
            EXPECT_EQ(values.mShiftFactor, expected.mShiftFactor);
        }
        EXPECT_GT(used, 0);
        EXPECT_EQ(record.GetMaximumGain(), 1000);
        EXPECT_EQ(record.GetFitTemperature(), mEngine.GetFitTemperature());
    }

    OrvelTest::ScopedTimeScale mScale{2000.0};
    TRecordingLogger mLogger;
    TEngineProbe mEngine{&mLogger, nullptr, nullptr};
};

TEST_F(KeptCoefficientsTest, ASecondProcessReadsBackTheRecordTheFirstWrote) {
    const char* const step = std::getenv(kStepVariable);
    if (step == nullptr) {
        // Two processes in turn on the camera memories of this test's folder.
        const OrvelTest::ScopedEnvironment shared(
            kSharedStateVariable, std::getenv(OrvelSim::KeptStateFile::kFolderVariable));
        std::string output;
        ASSERT_TRUE(OrvelTest::RunThisTestInChildProcess({{kStepVariable, "write"}}, output))
            << output;
        EXPECT_TRUE(OrvelTest::RunThisTestInChildProcess({{kStepVariable, "read"}}, output))
            << output;
    } else if (std::strcmp(step, "write") == 0) {
        WriteRecord();
    } else {
        ReadRecordBack();
    }
}

}  // namespace
}  // namespace engine_test
