// Preparing an intensified head: the gate mode, the gate-step check of a kinetic series, the
// command text of a USB Quell head's delay generator with the fan re-applied, and the writes to
// a Quell head's front-end gater; on simulated heads brought up by Initialize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "api/CameraSystems.h"
#include "api/IntensifiedPreparation.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/i2c/T564DelayGenerator.h"
#include "support/ResultCodes.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"

namespace {

using OrvelSim::I2CTransfer;
using OrvelTest::ApiUsbTest;

constexpr unsigned int kNotSent = 20082;
constexpr unsigned int kStepsDoNotFit = 20017;

// A USB camera brought up by Initialize: by default the USB intensified camera (product 15) of
// usb-intensified.ini, whose delay generator takes command text.
class UsbQuellPrepareTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    TAcqData& Open() { return Open(Intensified(0)); }
    TAcqData& Open(const OrvelSim::CameraDescription& camera) {
        InitializeUsbCamera(camera);
        Head().Bus().Log().Clear();
        return Settings();
    }
    static OrvelSim::CameraDescription Intensified(std::size_t index) {
        return OrvelTest::ShippedCamera("usb-intensified.ini", index);
    }
    // SetFanMode calls so far (each writes one "Params" record).
    std::size_t FanWrites() {
        std::size_t count = 0;
        for (const std::string& record : Log().RecordsOf("SetFanMode")) {
            count += record.starts_with("Params:") ? 1 : 0;
        }
        return count;
    }
    // The head's traffic without the status reads of the monitor thread Initialize starts, which
    // select and read the control device's register at any time.
    std::vector<I2CTransfer> TrafficBesidesTheMonitor() {
        std::vector<I2CTransfer> traffic;
        for (const I2CTransfer& transfer : Traffic()) {
            const bool monitor = transfer.address == 0x70 && transfer.bytes.size() == 1;
            if (!monitor) {
                traffic.push_back(transfer);
            }
        }
        return traffic;
    }
    // A kinetic series of `frames` x `accumulations` set as a user sets it; its gate widths step
    // by 1 ns a kinetic, a law no entry point carries.
    static void SteppedSeries(TAcqData& settings, int32_t frames, int32_t accumulations) {
        ASSERT_EQ(SetAcquisitionMode(3), kSuccess);
        ASSERT_EQ(SetNumberKinetics(frames), kSuccess);
        ASSERT_EQ(SetNumberAccumulations(accumulations), kSuccess);
        settings.mDDGSettings.GetWidthSteps().SetMode(0);
        settings.mDDGSettings.GetWidthSteps().SetCoefficients(0, 1000.0, 0.0);
    }
};

TEST_F(UsbQuellPrepareTest, SlotStatesAndCapability) {
    Open();
    ShutDownShippedCamera();
    {
        WriteIni(DetectorIni());
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), kSuccess);
    }
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), 20075u);
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), 20075u);
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_PrepareQuell"));
}

TEST_F(UsbQuellPrepareTest, CameraWithoutGatingIsNotSupported) {
    Open(OrvelTest::ShippedCamera("usb-emccd.ini"));
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), 20991u);
    EXPECT_TRUE(TrafficBesidesTheMonitor().empty());
}

// A head whose description names no delay generator that takes command text (type 0 in
// information item 590): none is built, and the fan is still re-applied.
TEST_F(UsbQuellPrepareTest, HeadWithoutATextDelayGeneratorGetsNoTextButTheFan) {
    OrvelSim::CameraDescription camera = Intensified(0);
    camera.structure.push_back({"DDGType", "0"});
    Open(camera);
    ASSERT_EQ(SetFanMode(2), kSuccess);
    const std::size_t before = FanWrites();
    const std::size_t texts = Log().RecordsOf("ovsys_WriteDDGCommands").size();
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess);
    EXPECT_EQ(FanWrites() - before, 1u);
    EXPECT_EQ(Log().RecordsOf("ovsys_WriteDDGCommands").size(), texts);
}

// The trigger mode is the user's; the IOC switch, the gate mode and the gate width have no entry
// point and are set in the settings.
TEST_F(UsbQuellPrepareTest, SteppedSeriesMustFitTheDelayGenerator) {
    TAcqData& settings = Open();
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 15);
    struct TCase {
        int32_t frames;
        int32_t accumulations;
        int trigger;
        int32_t ioc;
        unsigned int result;
    };
    const std::vector<TCase> cases{
        {100, 100, 0, 0, kStepsDoNotFit},
        {100, 100, 1, 1, kSuccess},
        {100, 100, 1, 0, kStepsDoNotFit},
        {8192, 1, 0, 0, kSuccess},
        {8193, 1, 0, 0, kStepsDoNotFit},
        {4096, 2, 0, 0, kSuccess},
        // 65536 x 65536 wraps to 0 in 32 bits: it must not pass as a small series.
        {65536, 65536, 0, 0, kStepsDoNotFit},
    };
    for (const TCase& c : cases) {
        SteppedSeries(settings, c.frames, c.accumulations);
        ASSERT_EQ(SetTriggerMode(c.trigger), kSuccess);
        settings.mDDGSettings.GetIOC().SetEnabled(c.ioc);
        const std::size_t before = FanWrites();
        EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), c.result)
            << c.frames << " x " << c.accumulations;
        EXPECT_EQ(FanWrites() - before, c.result == kSuccess ? 1u : 0u)
            << "20017 ends before the fan";
    }
    // Gates stepped past the delay generator's 10 s end the series however it is triggered.
    SteppedSeries(settings, 11, 1);
    settings.mDDGSettings.GetWidthSteps().SetCoefficients(0, 1e12, 0.0);
    settings.mDDGSettings.SetGateMode(5);
    settings.mDDGSettings.GetGate().GetTimes().width = TDDGTime(1'000'000'000);  // 1 ms
    ASSERT_EQ(SetTriggerMode(1), kSuccess);
    settings.mDDGSettings.GetIOC().SetEnabled(1);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kStepsDoNotFit) << "1 s steps";
    ASSERT_EQ(SetNumberKinetics(10), kSuccess);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess) << "1 s steps, 10 frames";
    ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
    ASSERT_EQ(SetNumberKinetics(100), kSuccess);
    ASSERT_EQ(SetNumberAccumulations(100), kSuccess);
    ASSERT_EQ(SetTriggerMode(0), kSuccess);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess) << "not a kinetic series";
}

// The delay generator is armed at the settings' own trigger level, 1 V, whatever the trigger
// mode: the preparation's command text carries it, and the instrument holds it.
TEST_F(UsbQuellPrepareTest, TheDelayGeneratorTakesTheDefaultTriggerLevel) {
    Open();
    ASSERT_NE(Head().T564(), nullptr);
    for (const int trigger : {1, 0}) {
        ASSERT_EQ(SetTriggerMode(trigger), kSuccess);
        ASSERT_EQ(PrepareAcquisition(), kSuccess) << "trigger mode " << trigger;
        EXPECT_EQ(Head().T564()->Channels().TriggerLevel(), "1.000") << "trigger mode " << trigger;
    }
    std::string sent;
    for (const OrvelSim::T564DelayGenerator::Chunk& chunk : Head().T564()->Chunks()) {
        sent += chunk.text;
    }
    EXPECT_NE(sent.find("TL 1.000;"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("TL 0.000"), std::string::npos) << sent;
}

// The USB intensified CCD head of usb-intensified.ini.
TEST_F(UsbQuellPrepareTest, IntensifiedHeadGetsOnlyTheGateMode) {
    Open(Intensified(1));
    ASSERT_EQ(SetFanMode(2), kSuccess);
    const std::size_t before = FanWrites();
    const std::size_t checks = Log().RecordsOf("ovsys_CheckIOCTimings").size();
    const unsigned int result = ovsys_PrepareQuell(nullptr, nullptr, 0);
    EXPECT_NE(result, kNotSent);
    EXPECT_EQ(FanWrites(), before);
    EXPECT_EQ(Log().RecordsOf("ovsys_CheckIOCTimings").size(), checks);
}

// The USB intensified camera of sim/systems/usb-intensified.ini after Initialize, its head
// description naming delay-generator type `type`: only type 1 takes the command text.
class QuellPrepareAfterInitializeTest : public ApiUsbTest,
                                        public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ApiUsbTest::SetUp();
        WriteIni("[System]\nOperation=4\n");
        OrvelSim::CameraDescription camera =
            OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() /
                                                            "usb-intensified.ini")
                .cameras.at(0);
        camera.structure.push_back({"DDGType", std::to_string(GetParam())});
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        EnumerateCameraSystems();
        ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
    }
    void TearDown() override {
        ShutDown();
        TearDownSlots();
        ApiUsbTest::TearDown();
    }
};

TEST_P(QuellPrepareAfterInitializeTest, CommandTextFollowsTheHeadsDelayGeneratorType) {
    unsigned int type = 99;
    ASSERT_EQ(ovsys_EEPRD(590, &type), kSuccess);
    ASSERT_EQ(type, static_cast<unsigned int>(GetParam()));
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess);
    EXPECT_EQ(Log().RecordsOf("ovsys_WriteDDGCommands").empty(), GetParam() != 1);
}

INSTANTIATE_TEST_SUITE_P(DelayGeneratorTypes, QuellPrepareAfterInitializeTest,
                         ::testing::Values(0, 1, 3));

// pci-intensified.ini's gated head reporting gater mode byte 5, read by detector.ini as a gated
// head, on a board of id 238.
class GaterPrepareTest : public OrvelTest::ApiShippedPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("pci-intensified.ini");
        camera.frontEndModeByte = 5;
        camera.boardId = 238;
        return camera;
    }
    std::string DetectorIni() const override {
        return "[System]\nOperation=5\nHead=GatedHead\n[GatedHead]\nQuell=1\n";
    }
};

TEST_F(GaterPrepareTest, GaterGetsTriggerTimingsAndGateMode) {
    const Micro& micro = InitializeShippedCamera();
    ASSERT_EQ(micro.GetFrontEndModeByte(), 5);
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 11);
    ASSERT_EQ(SetTriggerMode(1), kSuccess);
    Head().Bus().Log().Clear();
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess);
    std::vector<std::vector<uint8_t>> controlWrites;
    for (const I2CTransfer& transfer : Traffic()) {
        if (transfer.address == 112 && transfer.direction == I2CTransfer::Direction::Write) {
            controlWrites.push_back(transfer.bytes);
        }
    }
    ASSERT_FALSE(controlWrites.empty());
    EXPECT_NE(std::find(controlWrites.begin(), controlWrites.end(), std::vector<uint8_t>{1, 2}),
              controlWrites.end())
        << "trigger command 2 for an external trigger";
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_CheckIOCTimings") ||
                !Log().RecordsOf("ovsys_CheckIOCTimings").empty());
}

}  // namespace
