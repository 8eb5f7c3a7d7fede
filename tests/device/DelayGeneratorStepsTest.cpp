// The delay-generator steps of the camera device family: the first image of a series, the gate
// delay moved on after each completed image (integer steps and step functions), what never steps
// it, the head's own generator, and the per-image gate-mode step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "UsbCameraSimulation.h"
#include "device/DelayGeneratorSteps.h"
#include "device/Device.h"
#include "device/DeviceHeadController.h"
#include "device/DeviceTables.h"
#include "support/SimulatedGpibLibrary.h"

namespace {

using OrvelDevice::CameraNotifyRecord;
using OrvelSim::GpibInstrumentModel;
using Texts = std::vector<std::string>;

// Index of the camera record that the stepping tests fill in directly, so no device has to be
// opened for them.
constexpr uint32_t kCamera = 6;
constexpr int32_t kBoard = 0;
constexpr int16_t kAddress = 15;
constexpr uint32_t kPulseGenerator = 2;
constexpr uint32_t kHeadGenerator = 3;
// Image 4 is therefore the last of the series, and only images 1 to 3 have a following image to
// step for.
constexpr uint32_t kSeriesLength = 4;

// A head with its own delay generator that records what the steps write to its front end.
class GateHead final : public IDeviceHeadController {
public:
    // One recorded timing write. The defaulted comparison is exact, doubles included, so expected
    // values must be representable without rounding.
    struct Timing {
        double firstValue;
        double delay;
        double width;
        uint8_t flag;
        friend bool operator==(const Timing&, const Timing&) = default;
    };

    bool HasI2CControlPath() const override { return false; }
    uint32_t I2CWrite(uint8_t, uint8_t, uint8_t) override { return 20002; }
    uint32_t WriteFrontEndTimings(double firstValue, double delay, double width,
                                  uint8_t flag) override {
        timings.push_back({firstValue, delay, width, flag});
        return 20002;
    }
    uint8_t GetFrontEndModeByte() const override { return modeByte; }
    uint32_t SetFrontEndGateMode(uint8_t flagA, uint8_t flag) override {
        gateModes.emplace_back(flagA, flag);
        return 20002;
    }

    // The one mode byte of those tried here with which the gate-mode step takes place; tests
    // overwrite it to rule the step out.
    uint8_t modeByte = 'g';
    std::vector<Timing> timings;
    std::vector<std::pair<uint8_t, uint8_t>> gateModes;
};

class DelayGeneratorStepping : public ::testing::Test {
protected:
    // Builds the record from defaults, then points it at the recording head and the attached
    // generator. Option 5 switches stepping on; with 0 a completed image leaves the delay alone.
    void SetUp() override {
        ASSERT_TRUE(mLibrary.IsOpen()) << OrvelTest::SimulatedGpibLibrary::Path();
        ASSERT_TRUE(mLibrary.Attach(kBoard, kAddress, GpibInstrumentModel::ScpiPulse));
        Record() = CameraNotifyRecord{};
        Record().headController = &mHead;
        Record().ddgBoard = kBoard;
        Record().ddgAddress = kAddress;
        Record().ddgType = kPulseGenerator;
        Record().controllerOption = 5;
        Record().seriesLength = kSeriesLength;
    }
    // The record outlives the fixture, so it is reset here; otherwise it would keep a pointer to
    // the destroyed mHead and carry settings into the next test.
    void TearDown() override { Record() = CameraNotifyRecord{}; }

    static CameraNotifyRecord& Record() { return OrvelDevice::NotifyRecord(kCamera); }

    // Integer stepping in units of 1000 ps.
    static void IntegerSteps(uint32_t stepDelay, uint32_t delayStep, uint32_t stepWidth) {
        Record().stepDelay = stepDelay;
        Record().delayStep = delayStep;
        Record().stepWidth = stepWidth;
        // Selects the integer fields set above; with 1 the gate delay and the step function count
        // instead.
        Record().doubleStepping = 0;
    }
    // Delay and width are in picoseconds. After image n, function 0 adds a, 1 adds a*exp(b*n), 2
    // adds a*ln(b*n) and 3 adds a + b*n.
    static void DoubleSteps(double gateDelay, double gateWidth, uint32_t function, double a,
                            double b) {
        Record().gateDelay = gateDelay;
        Record().gateWidth = gateWidth;
        Record().stepFunction = function;
        Record().coefficientA = a;
        Record().coefficientB = b;
        Record().doubleStepping = 1;
    }
    // The third argument counts the frames already taken of the next image; 0 means that the image
    // has just been completed.
    static void ImageCompleted(int32_t image) { NotifyAcquisitionEvent(0, image, 0, kCamera); }

    OrvelTest::SimulatedGpibLibrary mLibrary;
    GateHead mHead;
};

TEST_F(DelayGeneratorStepping, IntegerStepsSendTheNextDelayAfterEachImageButTheLast) {
    IntegerSteps(100, 10, 50);
    // One image is complete, but frames of the second are already in. A step here would move the
    // delay once too often and shift every text expected below.
    NotifyAcquisitionEvent(0, 1, 2, kCamera);  // within image 2
    ImageCompleted(1);
    ImageCompleted(2);
    ImageCompleted(kSeriesLength);
    // 100 + 10 units are 110 ns and the next step gives 120 ns. Image 4 ends the series, so it
    // adds neither a text nor a step.
    EXPECT_EQ(mLibrary.SentTexts(), (Texts{":pulse1:delay 1.1e-07", ":pulse1:delay 1.2e-07"}))
        << "the delay alone, in seconds";
    EXPECT_EQ(Record().stepDelay, 120u);
}

TEST_F(DelayGeneratorStepping, LinearStepFunctionAddsAPlusNTimesBAfterImageN) {
    // The increments are 110, 120 and 130 ps, each added to the running delay: 1000, 1110, 1230,
    // 1360. They are whole numbers, so the exact comparison holds.
    DoubleSteps(1000.0, 500.0, 3, 100.0, 10.0);
    ImageCompleted(1);
    ImageCompleted(2);
    ImageCompleted(3);
    EXPECT_EQ(Record().gateDelay, 1360.0);
    EXPECT_EQ(mLibrary.SentTexts(), (Texts{":pulse1:delay 1.11e-09", ":pulse1:delay 1.23e-09",
                                           ":pulse1:delay 1.36e-09"}));
}

TEST_F(DelayGeneratorStepping, StepFunctionsGiveTheirIncrement) {
    struct Case {
        uint32_t function;
        double a;
        double b;
        double increment;  // after image 2
    };
    const Case cases[] = {
        {0, 7.0, 3.0, 7.0},
        {1, 2.0, 0.5, 2.0 * std::exp(1.0)},
        {2, 3.0, 5.0, 3.0 * std::log(10.0)},
        {3, 100.0, 10.0, 120.0},
    };
    for (const Case& stepCase : cases) {
        // Starting each case from a delay of 0 makes the delay afterwards equal to the increment
        // itself.
        DoubleSteps(0.0, 500.0, stepCase.function, stepCase.a, stepCase.b);
        ImageCompleted(2);
        EXPECT_DOUBLE_EQ(Record().gateDelay, stepCase.increment) << stepCase.function;
    }
    EXPECT_EQ(mLibrary.SentTexts().size(), std::size(cases));
}

TEST_F(DelayGeneratorStepping, StepsOfZeroOrBelowSendNothing) {
    struct Case {
        const char* name;
        uint32_t function;
        double a;
        double b;
        double gateDelayAfter;
    };
    // A finite negative step still moves the stored delay, as 1000 - 5 = 995 shows, though nothing
    // is sent. An infinite step, from ln(0) or exp(2000000), leaves the delay as it was, and so
    // does an unknown function.
    const Case cases[] = {
        {"constant 0", 0, 0.0, 1.0, 1000.0},
        {"negative constant", 0, -5.0, 1.0, 995.0},
        {"logarithm below 1", 2, 1.0, 0.25, 1000.0 + std::log(0.5)},
        {"logarithm of 0", 2, 1.0, 0.0, 1000.0},
        {"overflowing exponential", 1, 1.0, 1e6, 1000.0},
        {"unknown function", 9, 5.0, 5.0, 1000.0},
    };
    for (const Case& stepCase : cases) {
        DoubleSteps(1000.0, 500.0, stepCase.function, stepCase.a, stepCase.b);
        ImageCompleted(2);
        EXPECT_DOUBLE_EQ(Record().gateDelay, stepCase.gateDelayAfter) << stepCase.name;
    }
    IntegerSteps(100, 0, 50);
    ImageCompleted(1);
    EXPECT_EQ(Record().stepDelay, 100u);
    EXPECT_TRUE(mLibrary.Calls().empty());
}

TEST_F(DelayGeneratorStepping, StatusEventsAndOtherSettingsNeverStepTheGate) {
    IntegerSteps(100, 10, 50);
    NotifyAcquisitionEvent(20019, 0, 0, kCamera);  // head error
    // Carries image 1, which would step the gate if the status code were 0.
    NotifyAcquisitionEvent(20036, 1, 0, kCamera);  // temperature
    NotifyAcquisitionEvent(0, 0, 0, kCamera);      // no image completed yet
    // Stepping is now off, so even a plainly completed image, which would step with option 5,
    // changes nothing.
    Record().controllerOption = 0;
    ImageCompleted(1);
    EXPECT_EQ(Record().stepDelay, 100u);
    EXPECT_TRUE(mLibrary.Calls().empty());
}

// Products of the 1000 ps units are taken beyond 32 bits: 4 294 977 units are 4.29 ms, not the
// 9.7 ns that a 32-bit product would leave.
TEST_F(DelayGeneratorStepping, LongDelaysKeepTheirValue) {
    // The starting delay, 4 294 967 000 ps, still fits in 32 bits with 296 to spare; the step of
    // 10 units takes the product past that limit.
    IntegerSteps(4294967, 10, 50);
    ImageCompleted(1);
    EXPECT_EQ(mLibrary.SentTexts(), (Texts{":pulse1:delay 0.004294977"}));

    // The sum would be 0x1000000F0, which 32 bits would cut to 240 units, a sudden jump to a very
    // short delay. The top value is kept instead.
    IntegerSteps(0xFFFFFFF0u, 0x100, 50);
    ImageCompleted(1);
    EXPECT_EQ(Record().stepDelay, 0xFFFFFFFFu) << "the running delay stops at its top";
}

TEST_F(DelayGeneratorStepping, HeadGeneratorGetsEachStepInItsFrontEnd) {
    Record().ddgType = kHeadGenerator;
    // Set to 1 so that the flag arriving at the head can be told from a default of 0.
    Record().flagB = 1;
    DoubleSteps(1000.0, 500.0, 0, 250.0, 0.0);
    ImageCompleted(1);
    // The delay is already stepped, 1000 + 250 = 1250 ps, and the width goes along unchanged,
    // because the head takes both in one write.
    EXPECT_EQ(mHead.timings, (std::vector<GateHead::Timing>{{-9999.0, 1250.0, 500.0, 1}}));
    EXPECT_TRUE(mLibrary.SentTexts().empty()) << "nothing goes over GPIB for it";
}

TEST_F(DelayGeneratorStepping, HeadGateModeStepsOnlyForTheHeadGeneratorBeforeTheLastImage) {
    struct Case {
        uint8_t modeByte;
        uint32_t type;
        uint32_t triggerMode;
        int32_t image;
        bool steps;
    };
    // The first case meets every condition; each of the others changes just one: mode byte,
    // generator type, image number or trigger mode.
    const Case cases[] = {
        {'g', kHeadGenerator, 0, 1, true},   {'e', kHeadGenerator, 0, 1, false},
        {'g', kPulseGenerator, 0, 1, false}, {'g', kHeadGenerator, 0, kSeriesLength, false},
        {'g', kHeadGenerator, 1, 1, false},
    };
    Record().flagA = 1;
    for (const Case& stepCase : cases) {
        // The head appends each write, so without clearing, the first case's entry would show up
        // in the later ones.
        mHead.gateModes.clear();
        mHead.modeByte = stepCase.modeByte;
        Record().ddgType = stepCase.type;
        Record().triggerMode = stepCase.triggerMode;
        StepHeadGateMode(kCamera, stepCase.image);
        // Both branches need the same type, and the variable's own name is already usable in its
        // initialiser.
        const std::vector<std::pair<uint8_t, uint8_t>> expected =
            stepCase.steps ? decltype(expected){{1, 0}} : decltype(expected){};
        EXPECT_EQ(mHead.gateModes, expected)
            << stepCase.modeByte << ", type " << stepCase.type << ", trigger "
            << stepCase.triggerMode << ", image " << stepCase.image;
    }
    // The index is one past the last camera; the check is that the call returns without using a
    // record.
    StepHeadGateMode(OrvelDevice::kCameraCount, 1);  // no such camera: nothing happens
}

// Runs the start of a series through an opened USB device, whereas the tests above write the
// camera record themselves.
class SeriesStart : public OrvelTest::UsbCameraTest {
protected:
    void SetUp() override {
        UsbCameraTest::SetUp();
        ASSERT_TRUE(mLibrary.IsOpen());
        ASSERT_TRUE(mLibrary.Attach(kBoard, kAddress, GpibInstrumentModel::ScpiPulse));
    }

    OrvelTest::SimulatedGpibLibrary mLibrary;
};

TEST_F(SeriesStart, FirstImageGetsTheSettingsWhenSteppingIsOn) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    EXPECT_EQ(device.SetDelayGeneratorType(kBoard, kAddress, kPulseGenerator), kSuccess);
    // 5000000 units of 1000 ps are 5 ms and a width of 50 units is 50 ns. The step of 10 must not
    // show in the first image's delay.
    EXPECT_EQ(device.SetDDGGateSteps(5000000, 10, 50), kSuccess);
    device.SetControllerOption(0);
    StartSeriesDelayGenerator(device);
    EXPECT_TRUE(mLibrary.Calls().empty()) << "the stepping option is off";

    device.SetControllerOption(5);
    StartSeriesDelayGenerator(device);
    EXPECT_EQ(mLibrary.SentTexts(), (Texts{":pulse1:delay 0.005", ":pulse1:width 5e-08"}));

    // Times given in picoseconds take over from the integer settings: 2000 ps is sent as 2e-09 s
    // and 500 ps as 5e-10 s.
    EXPECT_EQ(device.SetDDGGateTimes(2000.0, 500.0, 1, 0), kSuccess);
    StartSeriesDelayGenerator(device);
    // The sent texts accumulate over the test, so the first start's pair comes before the new one.
    EXPECT_EQ(mLibrary.SentTexts(), (Texts{":pulse1:delay 0.005", ":pulse1:width 5e-08",
                                           ":pulse1:delay 2e-09", ":pulse1:width 5e-10"}));
}

}  // namespace
