// A gate-step series of the USB intensified camera end to end through the C API, on the camera of
// sim/systems/usb-intensified.ini: the gate and output B set through the slot's control object,
// the step laws in the slot's settings (no entry point carries them), a kinetic series started
// and its images read, and the simulated delay generator's log of the times each exposure was
// gated with: the frame table run by "FR GO", or, with an external trigger and a pulse train,
// the per-kinetic commands the SDK sends between kinetics.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/orvelsdk.h"
#include "ddg/USBQuellDDGControlInterface.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace OrvelTest {
namespace {

constexpr int kKinetics = 5;
constexpr int kAccumulations = 2;
// The whole sensor: the head reads the area of the readout program the SDK loaded.
constexpr int kWidth = 512;
constexpr int kHeight = 512;
constexpr uint64_t kNanosecond = 1000;

using OrvelSim::T564Channels;
using OrvelSim::T564Exposure;
using OrvelSim::T564Times;

// Kinetic k (from 1): delays step 1.5 ns a kinetic; widths by 1 ns + 1 ns x j for step j, so
// that the cumulative width steps are 0, 2, 5, 9 and 14 ns.
uint64_t StepOfDelay(int kinetic) {
    return static_cast<uint64_t>(kinetic - 1) * 1500;
}
uint64_t StepOfWidth(int kinetic) {
    constexpr uint64_t kCumulative[] = {0, 2000, 5000, 9000, 14000};
    return kCumulative[kinetic - 1];
}

class T564SeriesApiTest : public ApiUsbTest {
protected:
    void TearDown() override {
        TearDownSlots();
        ApiUsbTest::TearDown();
    }

    // Initialize over the camera, the whole image, and the stepped gate and output B.
    void Start() {
        WriteIni("[System]\nOperation=4\n");
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        mCamera = &AttachCamera(OrvelSim::SimulationDescriptionReader::ReadFile(
                                    ShippedSystems() / "usb-intensified.ini")
                                    .cameras.at(0),
                                options);
        EnumerateCameraSystems();
        ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
        ASSERT_NE(Head().T564(), nullptr);

        IDDGControlInterface* const control = gSlotDDGControl[0].get();
        ASSERT_NE(control, nullptr);
        ASSERT_EQ(control->SetGateTime(100 * kNanosecond, 20 * kNanosecond), kSuccess);
        ASSERT_EQ(control->SetExternalOutputTime(0, 50 * kNanosecond, 10 * kNanosecond), kSuccess);
        ASSERT_EQ(control->SetExternalOutputEnabled(0, 1), kSuccess);
        ASSERT_EQ(control->SetExternalOutputStepEnabled(0, 1), kSuccess);
        TDDGSettings& ddg = gSlotAcqData[0]->mDDGSettings;
        ddg.GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant);
        ddg.GetDelaySteps().SetCoefficients(TDDGStepSequence::kModeConstant, 1500.0, 0.0);
        ddg.GetWidthSteps().SetMode(TDDGStepSequence::kModeLinear);
        ddg.GetWidthSteps().SetCoefficients(TDDGStepSequence::kModeLinear, 1000.0, 1000.0);

        ASSERT_EQ(SetAcquisitionMode(3), kSuccess);
        ASSERT_EQ(SetNumberKinetics(kKinetics), kSuccess);
        ASSERT_EQ(SetNumberAccumulations(kAccumulations), kSuccess);
        ASSERT_EQ(SetExposureTime(0.001f), kSuccess);
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetImage(1, 1, 1, kWidth, 1, kHeight), kSuccess);
    }

    OrvelSim::T564DelayGenerator& T564() { return *Head().T564(); }
    OrvelSim::UsbFrameEngine& Engine() { return mCamera->Acquisition(); }

    std::string SentText() {
        std::string text;
        for (const OrvelSim::T564DelayGenerator::Chunk& chunk : T564().Chunks()) {
            text += chunk.text;
        }
        return text;
    }

    // Channel A and output B as kinetic `kinetic` gates with them.
    static void ExpectKineticTimes(const T564Times& times, int kinetic, const std::string& what) {
        EXPECT_EQ(times[0].delay, 100 * kNanosecond + StepOfDelay(kinetic)) << what;
        EXPECT_EQ(times[0].width, 20 * kNanosecond + StepOfWidth(kinetic)) << what;
        EXPECT_EQ(times[1].delay, 50 * kNanosecond + StepOfDelay(kinetic)) << what;
        EXPECT_EQ(times[1].width, 10 * kNanosecond + StepOfWidth(kinetic)) << what;
    }

    void AwaitIdle() {
        int status = 0;
        EXPECT_TRUE(WaitUntil([&] { return GetStatus(&status) != kSuccess || status != 20072; }))
            << "the acquisition never ended: the camera "
            << (Engine().IsRunning() ? "runs" : "rests") << " after " << Engine().FramesSent()
            << " frames, the delay generator counted " << T564().Exposures().size() << " exposures";
        EXPECT_EQ(status, 20073);
    }
    static void ReadFiveImages() {
        std::vector<int32_t> data(static_cast<size_t>(kKinetics * kWidth * kHeight), -1);
        EXPECT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess);
    }

    OrvelSim::SimulatedUsbCamera* mCamera = nullptr;
};

TEST_F(T564SeriesApiTest, SteppedSeriesRunsFromTheDelayGeneratorsFrameTable) {
    Start();
    T564().ClearRecord();
    ASSERT_EQ(StartAcquisition(), kSuccess);
    AwaitIdle();
    ReadFiveImages();

    const std::string sent = SentText();
    EXPECT_NE(sent.find("FA 0;FB 9;"), std::string::npos) << sent;
    EXPECT_NE(sent.find("FR GO;"), std::string::npos) << sent;
    const std::vector<T564Exposure> exposures = T564().Exposures();
    ASSERT_EQ(exposures.size(), static_cast<size_t>(kKinetics * kAccumulations));
    for (size_t i = 0; i < exposures.size(); ++i) {
        EXPECT_EQ(exposures[i].frame, i);
        ExpectKineticTimes(exposures[i].times, static_cast<int>(i) / kAccumulations + 1,
                           "exposure " + std::to_string(i));
    }
}

// With an external trigger and a pulse train the series is not stored: the script switches frame
// mode off, and after the frames of each kinetic the SDK sends the next kinetic's times.
TEST_F(T564SeriesApiTest, TriggeredPulseTrainGetsEachKineticsTimesBeforeItsTrigger) {
    Start();
    ASSERT_EQ(SetTriggerMode(1), kSuccess);
    TDDGIOC& ioc = gSlotAcqData[0]->mDDGSettings.GetIOC();
    ioc.SetEnabled(1);
    ioc.SetRequestedPulses(2);
    OrvelSim::UsbFrameSettings frames = Engine().Settings();
    frames.externalTrigger = true;
    Engine().SetSettings(frames);
    T564().ClearRecord();

    ASSERT_EQ(StartAcquisition(), kSuccess);
    const std::string sent = SentText();
    EXPECT_NE(sent.find("TC 1;"), std::string::npos) << "two pulses: " << sent;
    EXPECT_NE(sent.find("FR OF;"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("FR GO;"), std::string::npos) << sent;
    ASSERT_TRUE(WaitUntil([&] { return Engine().IsRunning(); }));
    for (int kinetic = 1; kinetic <= kKinetics; ++kinetic) {
        const bool ready = WaitUntil([&] {
            const T564Times times = T564().Channels().Times();
            return times[0].delay == 100 * kNanosecond + StepOfDelay(kinetic) &&
                   times[0].width == 20 * kNanosecond + StepOfWidth(kinetic);
        });
        ASSERT_TRUE(ready) << "kinetic " << kinetic << "'s times never came: " << SentText();

        ExpectKineticTimes(T564().Channels().Times(), kinetic,
                           "before kinetic " + std::to_string(kinetic));
        for (int accumulation = 0; accumulation < kAccumulations; ++accumulation) {
            Engine().FireTrigger();
        }
        const size_t fired = static_cast<size_t>(kinetic * kAccumulations);
        ASSERT_TRUE(WaitUntil([&] { return T564().Exposures().size() >= fired; }));
    }
    AwaitIdle();
    ReadFiveImages();

    const std::vector<T564Exposure> exposures = T564().Exposures();
    ASSERT_EQ(exposures.size(), static_cast<size_t>(kKinetics * kAccumulations));
    for (size_t i = 0; i < exposures.size(); ++i) {
        EXPECT_FALSE(exposures[i].frame.has_value());
        ExpectKineticTimes(exposures[i].times, static_cast<int>(i) / kAccumulations + 1,
                           "exposure " + std::to_string(i));
    }
}

}  // namespace
}  // namespace OrvelTest
