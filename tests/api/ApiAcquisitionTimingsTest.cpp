// GetAcquisitionTimings on the shipped simulated PCI camera: its checks, the three times as the
// timing calculator gives them for the settings, the continuous modes' single accumulation, and
// the preparation step that leaves the head controller's prepared flag as it found it.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/PatternGeneratorTimings.h"
#include "support/ResultCodes.h"

namespace {

using OrvelTest::ApiShippedPciTest;

class AcquisitionTimingsTest : public ApiShippedPciTest {
protected:
    void TearDown() override {
        ShutDownShippedCamera();
        TearDownSlots();
        ApiShippedPciTest::TearDown();
    }

    // The calculator's answer for the slot's settings as they stand, with `accumulations` in
    // place of the settings' count when given.
    static TAcqTimings Expected(int32_t accumulations = 0) {
        TAcqTimingCalculator calculator(*gSlotAcqData[0], dynamic_cast<IPatternGeneratorTimings*>(
                                                              gSlotPatternGenerator[0].get()));
        if (accumulations > 0) {
            calculator.SetNumberAccumulations(static_cast<uint32_t>(accumulations));
        }
        TAcqTimings timings;
        calculator.Calculate(timings);
        return timings;
    }

    struct Times {
        uint32_t result = 0;
        float exposure = -1.0f;
        float accumulate = -1.0f;
        float kinetic = -1.0f;
    };
    static Times Read() {
        Times times;
        times.result = GetAcquisitionTimings(&times.exposure, &times.accumulate, &times.kinetic);
        return times;
    }
};

// A head of the other family: the preparation step runs PrepareAcquisition.
class ClassicAcquisitionTimingsTest : public AcquisitionTimingsTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::OnClassicCard(AcquisitionTimingsTest::Camera());
    }
    void InitializeClassicCamera() {
        InitializeShippedCamera();
        ASSERT_EQ(Settings().bVexa, 0);
        ASSERT_EQ(SetExposureTime(0.25f), kSuccess);
        ASSERT_EQ(SetAccumulationCycleTime(0.5f), kSuccess);
        ASSERT_EQ(SetNumberAccumulations(3), kSuccess);
        gSlotSettingsChanged[0].store(0);
    }
};

TEST_F(ClassicAcquisitionTimingsTest, ChecksComeInTheirOrder) {
    float value = 0.0f;
    EXPECT_EQ(GetAcquisitionTimings(nullptr, nullptr, nullptr), 20075u);
    InitializeClassicCamera();
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(GetAcquisitionTimings(nullptr, nullptr, nullptr), 20013u);
    gSlotState[0].store(TSlotState::initialised);
    EXPECT_EQ(GetAcquisitionTimings(nullptr, &value, &value), 20066u);
    EXPECT_EQ(GetAcquisitionTimings(&value, nullptr, &value), 20067u);
    EXPECT_EQ(GetAcquisitionTimings(&value, &value, nullptr), 20068u);
    EXPECT_TRUE(Log().HasParamsAndResult("GetAcquisitionTimings"));
}

TEST_F(ClassicAcquisitionTimingsTest, GivesTheCalculatorsTimesOfTheSettings) {
    InitializeClassicCamera();
    struct Case {
        uint8_t mode;
        int32_t accumulationsUsed;  // 0: the settings' own
    };
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{5, 1}, Case{7, 1}}) {
        Settings().mode = c.mode;
        const Times times = Read();
        const TAcqTimings expected = Expected(c.accumulationsUsed);
        EXPECT_EQ(times.result, kSuccess);
        EXPECT_FLOAT_EQ(times.exposure, expected.Exposure) << int{c.mode};
        EXPECT_FLOAT_EQ(times.accumulate, expected.AccumulateCycle) << int{c.mode};
        EXPECT_FLOAT_EQ(times.kinetic, expected.KineticCycle) << int{c.mode};
    }
    Settings().mode = 5;
    EXPECT_NE(Expected(1).KineticCycle, Expected().KineticCycle)
        << "the settings tell one accumulation from three";
}

TEST_F(ClassicAcquisitionTimingsTest, ThePreparationLeavesThePreparedFlagAsItWas) {
    InitializeClassicCamera();
    for (const bool prepared : {true, false}) {
        if (prepared) {
            MarkPrepared();
        } else {
            TheSlotMicro().SetAcquisitionPrepared(false);
        }
        gSlotSettingsChanged[0].store(1);
        EXPECT_EQ(Read().result, kSuccess);
        EXPECT_EQ(TheSlotMicro().IsAcquisitionPrepared(), prepared);
    }
}

TEST_F(ClassicAcquisitionTimingsTest, ADuePreparationWhileAcquiringGives20072WithTheTimes) {
    InitializeClassicCamera();
    StartAcquiring();
    gSlotSettingsChanged[0].store(1);
    const Times times = Read();
    EXPECT_EQ(times.result, 20072u);
    EXPECT_FLOAT_EQ(times.exposure, Expected().Exposure);
    EXPECT_FLOAT_EQ(times.kinetic, Expected().KineticCycle);

    gSlotSettingsChanged[0].store(0);
    TheSlotMicro().SetAcquisitionPrepared(true);
    EXPECT_EQ(Read().result, kSuccess) << "nothing due: no acquisition check";
    StopAcquiring();
}

// The classic head with head firmware of a given build: builds 501 to 519 shift each further
// pixel of a horizontal bin in a microsecond, the others at the data pixel time (16 us here), so
// only they read a row binned by 4 faster than the same row unbinned.
struct BinnedPixelCase {
    uint16_t firmwareBuild;
    bool binnedFaster;
};

class BinnedPixelTimingTest : public ClassicAcquisitionTimingsTest,
                              public ::testing::WithParamInterface<BinnedPixelCase> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ClassicAcquisitionTimingsTest::Camera();
        camera.firmwareBuild = GetParam().firmwareBuild;
        return camera;
    }
    // The accumulate cycle of an image of the sensor's first 512 columns and 64 rows binned
    // horizontally by `hbin`.
    static float CycleWithBinning(int32_t hbin) {
        EXPECT_EQ(SetImage(hbin, 1, 1, 512, 1, 64), kSuccess);
        return Read().accumulate;
    }
};

TEST_P(BinnedPixelTimingTest, ReadoutOfBinnedPixelsFollowsTheFirmwareBuild) {
    InitializeClassicCamera();
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetAccumulationCycleTime(0.0f), kSuccess);
    ASSERT_FLOAT_EQ(Settings().data_h_shift_speed, 16e-6f);
    const float unbinned = CycleWithBinning(1);
    const float binned = CycleWithBinning(4);
    if (GetParam().binnedFaster) {
        // 64 rows of 128 pixels at 16 + 3 x 1 us instead of 512 at 16 us.
        EXPECT_NEAR(unbinned - binned, 64 * (512 * 16e-6f - 128 * 19e-6f), 1e-3f);
    } else {
        EXPECT_NEAR(unbinned, binned, 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, BinnedPixelTimingTest,
                         ::testing::Values(BinnedPixelCase{500, false}, BinnedPixelCase{501, true},
                                           BinnedPixelCase{519, true},
                                           BinnedPixelCase{520, false}));

TEST_F(AcquisitionTimingsTest, SequencerHeadsRebuildTheirProgramsEvenWhileAcquiring) {
    InitializeWithNothingPending();
    StartAcquiring();
    gSlotSettingsChanged[0].store(1);
    const Times times = Read();
    EXPECT_EQ(times.result, kSuccess);
    EXPECT_GT(times.exposure, 0.0f);
    StopAcquiring();
}

}  // namespace
