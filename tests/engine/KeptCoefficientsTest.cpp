// The engine's coefficient record outlives the process that wrote it, as a camera's EEPROM
// outlives a program: one process of this test program writes the record to the default camera,
// another writes its own to a camera of another description with the same serial, and the last,
// on a new simulated camera of the first description, reads the first record back through the
// SDK.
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
#include "support/ScopedTimeScale.h"
#include "support/ThisTestInChildProcess.h"

namespace engine_test {
namespace {

// Which of the two processes this is; unset in the test that starts them.
constexpr const char* kStepVariable = "ORVEL_KEPT_COEFFICIENTS_STEP";

// The fit the first process gives slot `slot`'s profile: values no factory record holds.
TBrixelEEPROMData::TSlot WrittenSlot(int32_t slot) {
    return {1.5f + slot, -2.5f - slot, 3.5f + slot, 0.25f + slot};
}

class KeptCoefficientsTest : public EnginePciTest {
protected:
    // The step "other" runs on the default camera with another factory structure.
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = EnginePciTest::Camera();
        const char* const step = std::getenv(kStepVariable);
        if (step != nullptr && std::strcmp(step, "other") == 0) {
            camera.structure.push_back({"szCameraFriendlyName", "Another camera"});
        }
        return camera;
    }

    void TearDown() override {
        mEngine.Detach();
        EnginePciTest::TearDown();
    }

    // A process that writes: a fitted profile for each slot of an EM speed, and the engine's
    // write; `offset` tells the records of two processes apart.
    void WriteRecord(float offset) {
        ASSERT_EQ(Connect(mEngine), 0);
        AddFittedProfiles(mEngine, [offset](int32_t slot) {
            TBrixelEEPROMData::TSlot values = WrittenSlot(slot);
            values.mCoefficientA += offset;
            TEMFitRecord fit;
            fit.mbCalculated = true;
            fit.mCoefficientA = values.mCoefficientA;
            fit.mCoefficientB = values.mCoefficientB;
            fit.mCoefficientC = values.mCoefficientC;
            fit.mbShiftCalculated = true;
            fit.mShiftFactor = values.mShiftFactor;
            return fit;
        });
        ASSERT_FALSE(mEngine.GetFitProfiles().empty());
        ASSERT_EQ(mEngine.WriteCoefficients(), 0);
    }

    // The next process: the record the SDK read from the camera at Initialize holds the fits,
    // and the SDK's gain conversion takes its coefficients from it.
    void ReadRecordBack() {
        ASSERT_EQ(Connect(mEngine), 0);
        TBrixelEEPROMData record;
        ASSERT_EQ(record.Read(), 0);
        int32_t used = 0;
        for (int32_t slot = 0; slot < static_cast<int32_t>(mEngine.GetSlotHSSpeeds().size());
             ++slot) {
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

TEST_F(KeptCoefficientsTest, ALaterProcessReadsBackTheRecordTheFirstWrotePastAnotherDescription) {
    const char* const step = std::getenv(kStepVariable);
    if (step == nullptr) {
        std::string output;
        EXPECT_TRUE(
            OrvelTest::RunStepsInChildProcesses(kStepVariable, {"write", "other", "read"}, output))
            << output;
    } else if (std::strcmp(step, "write") == 0) {
        WriteRecord(0.0f);
    } else if (std::strcmp(step, "other") == 0) {
        WriteRecord(100.0f);
    } else {
        ReadRecordBack();
    }
}

}  // namespace
}  // namespace engine_test
