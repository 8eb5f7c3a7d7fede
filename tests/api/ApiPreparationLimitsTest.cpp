// Limits met on the way to an acquisition: the integrate-on-chip pulse frequency that
// PrepareAcquisition holds against the camera's highest and the gate sequence of a USB
// intensified camera (usb-intensified.ini's heads brought up by Initialize, in gate mode 5), the
// memory a kinetic series held in memory needs, the frames the head counts (of a PCI and of a USB
// head), and GetAcquiredData's temporary array for a series too large to hold (20010).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "api/AcquisitionFixture.h"
#include "api/AcquisitionPreparation.h"
#include "api/CameraSlots.h"
#include "api/GateSequenceCheck.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "head/SeriesReading.h"

namespace {

using OrvelTest::ApiShippedPciTest;

constexpr uint32_t kIOCOutOfRange = 20090;

// usb-intensified.ini's intensified CCD head (product 9) brought up by Initialize: its highest
// pulse frequency is the IOC record's, and its intensifier preparation leaves the pulse period as
// it was set.
class IntensifiedPreparationTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    void SetUp() override {
        ApiChosenUsbCameraTest::SetUp();
        InitializeUsbCamera(OrvelTest::ShippedCamera("usb-intensified.ini", 1));
        ASSERT_TRUE(gSlotCapabilities[0]->SetFunctionBit18()) << "the train is the camera's";
    }
    // Gate mode 5 with the pulse train on, `period` ps apart; 250 kHz at most.
    void Gating(uint8_t triggerMode, uint64_t period) {
        ASSERT_EQ(SetTriggerMode(triggerMode), 20002u);
        // Kept by hand: the gate mode and the pulse train, which no entry point sets, and the
        // shortest period the table is about.
        TAcqData& settings = Settings();
        settings.mDDGSettings.SetGateMode(5);
        settings.mDDGSettings.GetIOC().SetEnabled(1);
        settings.mDDGSettings.GetIOC().SetMinimumPeriod(kShortestPeriod);
        settings.mDDGSettings.GetIOC().SetPulsePeriod(period);
    }
    static constexpr uint64_t kShortestPeriod = 4'000'000;
};

// The frequency 10^12 / period may reach the highest, not pass it; a head that is neither a USB
// Quell nor in front-end mode 'e' is held to it in trigger mode 0 only.
TEST_F(IntensifiedPreparationTest, PulseFrequencyAboveTheHighestIsRefused) {
    ASSERT_EQ(Settings().MCPType, 0) << "no MCP gating rule on this head";
    struct Case {
        uint8_t triggerMode;
        uint64_t period;
        bool refused;
    };
    const Case cases[] = {
        {0, kShortestPeriod, false},
        {0, kShortestPeriod - 1, true},
        {0, 1, true},
        {1, kShortestPeriod - 1, false},
    };
    for (const Case& c : cases) {
        Gating(c.triggerMode, c.period);
        const std::size_t records = Log().RecordsOf("PrepareAcquisition").size();
        const uint32_t result = PrepareAcquisition();
        if (c.refused) {
            EXPECT_EQ(result, kIOCOutOfRange)
                << "trigger " << int{c.triggerMode} << ", " << c.period << " ps";
            EXPECT_EQ(Log().RecordsOf("PrepareAcquisition").size(), records) << "no Result record";
        } else {
            EXPECT_NE(result, kIOCOutOfRange)
                << "trigger " << int{c.triggerMode} << ", " << c.period << " ps";
        }
        EXPECT_EQ(Settings().mDDGSettings.GetIOC().GetPulsePeriod(), c.period);
    }
}

// usb-intensified.ini's intensified camera (product 15, camera type 15) brought up by Initialize,
// in gate mode 5 with an exposure of 1 ms: its gate timing is worked out before the acquisition,
// and the pulse train must fit it.
class GateSequencePreparationTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    // The camera brought up afresh, the settings then changed by `prepare`.
    TAcqData& Camera(const std::function<void(TAcqData&)>& prepare) {
        InitializeUsbCamera(OrvelTest::ShippedCamera("usb-intensified.ini", 0));
        EXPECT_EQ(gSlotCapabilities[0]->GetCameraType(), 15);
        EXPECT_TRUE(gSlotCapabilities[0]->SetFunctionBit18());
        EXPECT_EQ(SetExposureTime(1e-3f), 20002u);
        // Kept by hand: the gate mode, which no entry point sets.
        Settings().mDDGSettings.SetGateMode(5);
        prepare(Settings());
        return Settings();
    }
    // Kept by hand: the pulse train and the gate's own times, which no entry point sets.
    static void Train(TAcqData& settings, uint32_t pulses, uint64_t period) {
        TDDGIOC& ioc = settings.mDDGSettings.GetIOC();
        ioc.SetEnabled(1);
        ioc.SetNumberPulses(pulses);
        ioc.SetPulsePeriod(period);
    }
};

TEST_F(GateSequencePreparationTest, PreparationWorksTheGateTimingOutInsteadOfRefusing) {
    Camera([](TAcqData& s) { s.mDDGSettings.GetOutputs().GetItem(0).width = TDDGTime(0); });
    const uint32_t result = PrepareAcquisition();
    EXPECT_NE(result, 20991u) << "the gate sequence is computed now";
    EXPECT_NE(result, kIOCOutOfRange);
    EXPECT_NE(result, 20092u);
    EXPECT_EQ(Settings().mDDGSettings.GetOutputs().GetItem(0).width.Get(), 2000)
        << "the limits stay in the settings";
}

TEST_F(GateSequencePreparationTest, PulseTrainMustFitTheSpanAndTheExposure) {
    struct Case {
        const char* what;
        std::function<void(TAcqData&)> prepare;
        uint32_t result;
    };
    const Case cases[] = {
        {"no pulses is no train", [](TAcqData& s) { Train(s, 0, 4'000'000); }, 20002},
        {"two pulses fit", [](TAcqData& s) { Train(s, 2, 4'000'000); }, 20002},
        {"period below the span",
         [](TAcqData& s) {
             Train(s, 2, 2'100'000);
             s.mDDGSettings.GetGate().GetTimes().width = TDDGTime(3'000'000);
         },
         kIOCOutOfRange},
        {"train longer than the exposure", [](TAcqData& s) { Train(s, 1000, 4'000'000); },
         kIOCOutOfRange},
        // 2^24 x 2^40 is 2^64: wrapped, it would be 0 and fit.
        {"train length past 64 bits",
         [](TAcqData& s) { Train(s, (1u << 24) + 1, uint64_t{1} << 40); }, kIOCOutOfRange},
        {"gate before the trigger",
         [](TAcqData& s) {
             Train(s, 2, 4'000'000);
             ASSERT_EQ(SetAcquisitionMode(3), 20002u);
             ASSERT_EQ(SetNumberKinetics(3), 20002u);
             s.mDDGSettings.GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant);
             s.mDDGSettings.GetDelaySteps().SetCoefficients(0, -25'000.0, 0.0);
         },
         20092},
    };
    for (const Case& c : cases) {
        TAcqData& settings = Camera(c.prepare);
        EXPECT_EQ(CheckGateSequence(settings, gSlotCapabilities[0].get(), 0), c.result) << c.what;
    }
}

// A camera brought up by Initialize, reading 512 x 512 pixels.
class ApiSeriesInMemoryTest : public OrvelTest::InitializedDefaultCameraTest {
protected:
    void SetUp() override {
        OrvelTest::InitializedDefaultCameraTest::SetUp();
        int width = 0;
        int height = 0;
        ASSERT_EQ(GetDetector(&width, &height), 20002u);
        ASSERT_GE(width, 512);
        ASSERT_GE(height, 512);
        ASSERT_EQ(SetAcquisitionMode(3), 20002u);
        ASSERT_EQ(SetReadMode(4), 20002u);
        ASSERT_EQ(SetImage(1, 1, 1, 512, 1, 512), 20002u);
    }
};

// A series length the settings accept can still be more than the machine holds: a million
// images of 512 x 512 are a terabyte in memory. The preparation refuses it with the memory code
// before it takes any, and the camera prepares a series that fits afterwards.
TEST_F(ApiSeriesInMemoryTest, AMillionImageSeriesIsRefusedWithTheMemoryCode) {
    ASSERT_EQ(SetNumberKinetics(3), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    ASSERT_EQ(SetNumberKinetics(1'000'000), 20002u);
    EXPECT_EQ(PrepareAcquisition(), 20010u);
    ASSERT_EQ(SetNumberKinetics(3), 20002u);
    EXPECT_EQ(PrepareAcquisition(), 20002u);
}

// The head counts a series' frames below 2^31 - 1, which it reads as "until aborted": the longest
// series SetNumberKinetics takes is refused as a series too long to run, by the start as by the
// preparation, and not as a parameter (the start takes none).
TEST_F(ApiSeriesInMemoryTest, SeriesLongerThanTheHeadCountsIsRefusedAsTooLong) {
    ASSERT_EQ(SetNumberKinetics(2147483647), 20002u);
    EXPECT_EQ(PrepareAcquisition(), 20010u);
    EXPECT_EQ(StartAcquisition(), 20010u);
    ASSERT_EQ(SetNumberKinetics(3), 20002u);
    EXPECT_EQ(PrepareAcquisition(), 20002u);
}

// A USB camera counts a series' frames in its frame registers: 16 bits wide on usb-emccd.ini's
// head, 32 on usb-kolm-xl.ini's. A series of more frames than they hold (images times
// accumulations) would end in the camera at 65535 frames and be waited for until it counted as
// stalled (20019): it is refused as too long to run, by the preparation as by the start. Each
// image is 4 x 4 binned pixels, so the memory of the longest series is small.
class ApiUsbSeriesFramesTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    void Open(const char* description) {
        InitializeUsbCamera(OrvelTest::ShippedCamera(description));
        ASSERT_EQ(SetReadMode(4), 20002u);
        ASSERT_EQ(SetImage(4, 4, 1, 16, 1, 16), 20002u);
        ASSERT_EQ(SetExposureTime(0.001f), 20002u);
        ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    }
    static unsigned int Prepare(int images, int accumulations) {
        EXPECT_EQ(SetNumberKinetics(images), 20002u);
        EXPECT_EQ(SetNumberAccumulations(accumulations), 20002u);
        return PrepareAcquisition();
    }
};

TEST_F(ApiUsbSeriesFramesTest, MoreFramesThanTheHeadCountsAreRefusedAsTooLong) {
    Open("usb-emccd.ini");
    EXPECT_EQ(Prepare(65535, 1), 20002u);
    EXPECT_EQ(Prepare(65536, 1), 20010u);
    EXPECT_EQ(StartAcquisition(), 20010u);
    EXPECT_EQ(Prepare(32768, 2), 20010u) << "the frames count, not the images";
    EXPECT_EQ(Prepare(3, 1), 20002u);
}

TEST_F(ApiUsbSeriesFramesTest, AHeadWithWideFrameRegistersTakesTheLongerSeries) {
    Open("usb-kolm-xl.ini");
    EXPECT_EQ(Prepare(65536, 1), 20002u);
    EXPECT_EQ(Prepare(32768, 3), 20002u);
}

class ApiSeriesTooLargeTest : public OrvelTest::AcquisitionTest<ApiShippedPciTest> {};

// Mode 9 fetches one image more than the caller gets, through a temporary array: a stored series
// of 2^30 images of 2^16 pixels (kept in a ring, which holds no memory per image) cannot be had
// that way, so the call says so and writes nothing.
TEST_F(ApiSeriesTooLargeTest, TemporaryArrayThatCannotBeHadGives20010) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers stop on an allocation this large";
#else
    constexpr int32_t kSide = 256;
    constexpr int32_t kImages = 1 << 30;
    Micro& micro = Ready();
    TAcquisitionPlan plan = SmallSeries(kImages);
    plan.acquisitionMode = 9;
    plan.imagePixels = kSide * kSide;
    micro.SetAcquisitionPlan(plan);
    TSeriesReading reading;
    reading.pixels = kSide * kSide;
    reading.images = kImages;
    reading.dropsLeadingImage = true;
    micro.PlanSeriesReading(reading);
    ASSERT_EQ(micro.PrepareAcquisitionMemory(), 20002u);
    std::vector<int32_t> array(16, -1);
    const uint64_t size = uint64_t{kSide} * kSide * (kImages - 1);
    EXPECT_EQ(GetAcquiredData(array.data(), size), 20010u);
    EXPECT_EQ(array, std::vector<int32_t>(16, -1));
    EXPECT_TRUE(Log().HasParamsAndResult("GetAcquiredData"));
#endif
}

}  // namespace
