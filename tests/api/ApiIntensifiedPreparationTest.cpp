// Preparing an intensified head: the gate mode, the gate-step check of a kinetic series, the
// command text of a USB Quell head's delay generator with the fan re-applied, and the writes to
// a Quell head's front-end gater; on simulated heads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/IntensifiedPreparation.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/SourceTree.h"

namespace {

using OrvelSim::I2CTransfer;
using OrvelTest::ApiPciTest;
using OrvelTest::ApiUsbTest;

constexpr unsigned int kSuccess = 20002;
constexpr unsigned int kNotSent = 20082;
constexpr unsigned int kStepsDoNotFit = 20017;

class UsbQuellPrepareTest : public ApiUsbTest {
protected:
    TAcqData& Open(int32_t productId = 15) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(OrvelTest::MicroUsbCamera(productId), options);
        Micro& micro = PutCameraInSlot(TSlotState::initialised);
        EXPECT_EQ(micro.OpenDevice(false), kSuccess);
        BuildCapabilities();
        Head().Bus().Log().Clear();
        return *gSlotAcqData[0];
    }
    // SetFanMode calls so far (each writes one "Params" record).
    std::size_t FanWrites() {
        std::size_t count = 0;
        for (const std::string& record : Log().RecordsOf("SetFanMode")) {
            count += record.starts_with("Params:") ? 1 : 0;
        }
        return count;
    }
    static void SteppedSeries(TAcqData& settings, int32_t frames, int32_t accumulations) {
        settings.mode = 3;
        settings.number_in_series = frames;
        settings.no_of_accumulations = accumulations;
        settings.mDDGSettings.GetWidthSteps().SetMode(0);
        settings.mDDGSettings.GetWidthSteps().SetCoefficients(0, 1000.0, 0.0);
    }
};

TEST_F(UsbQuellPrepareTest, SlotStatesAndCapability) {
    Open();
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), 20075u);
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), 20075u);
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_PrepareQuell"));
}

TEST_F(UsbQuellPrepareTest, CameraWithoutGatingIsNotSupported) {
    Open(12);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), 20991u);
    EXPECT_TRUE(Traffic().empty());
}

// Without the head's description (no information item 590) no delay generator is known to take
// command text: none is built, and the fan is still re-applied.
TEST_F(UsbQuellPrepareTest, HeadWithoutItsDescriptionGetsNoTextButTheFan) {
    TAcqData& settings = Open();
    settings.mFanMode = 2;
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess);
    EXPECT_EQ(FanWrites(), 1u);
    EXPECT_TRUE(Log().RecordsOf("ovsys_WriteDDGCommands").empty());
}

TEST_F(UsbQuellPrepareTest, SteppedSeriesMustFitTheDelayGenerator) {
    TAcqData& settings = Open();
    struct TCase {
        int32_t frames;
        int32_t accumulations;
        uint8_t trigger;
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
        settings.trigger_source = c.trigger;
        settings.mDDGSettings.GetIOC().SetEnabled(c.ioc);
        const std::size_t before = FanWrites();
        EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), c.result)
            << c.frames << " x " << c.accumulations;
        EXPECT_EQ(FanWrites() - before, c.result == kSuccess ? 1u : 0u)
            << "20017 ends before the fan";
    }
    // Gates stepped past the delay generator's 10 s end the series however it is triggered.
    gSlotMicro[0]->SetModelNameFromProductID();
    ASSERT_EQ(BuildCapabilities().GetCameraType(), 15);
    SteppedSeries(settings, 11, 1);
    settings.mDDGSettings.GetWidthSteps().SetCoefficients(0, 1e12, 0.0);
    settings.mDDGSettings.SetGateMode(5);
    settings.mDDGSettings.GetGate().GetTimes().width = TDDGTime(1'000'000'000);  // 1 ms
    settings.trigger_source = 1;
    settings.mDDGSettings.GetIOC().SetEnabled(1);
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kStepsDoNotFit) << "1 s steps";
    settings.number_in_series = 10;
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess) << "1 s steps, 10 frames";
    settings.mode = 1;
    settings.number_in_series = 100;
    settings.no_of_accumulations = 100;
    settings.trigger_source = 0;
    EXPECT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess) << "not a kinetic series";
}

TEST_F(UsbQuellPrepareTest, IntensifiedHeadGetsOnlyTheGateMode) {
    TAcqData& settings = Open(9);
    settings.mFanMode = 2;
    const unsigned int result = ovsys_PrepareQuell(nullptr, nullptr, 0);
    EXPECT_NE(result, kNotSent);
    EXPECT_EQ(FanWrites(), 0u);
    EXPECT_TRUE(Log().RecordsOf("ovsys_CheckIOCTimings").empty());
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

class GaterPrepareTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.frontEndModeByte = 5;
        camera.registerDevices = {43};  // the gating bank
        camera.boardId = 238;
        return camera;
    }
};

TEST_F(GaterPrepareTest, GaterGetsTriggerTimingsAndGateMode) {
    Micro& micro =
        PutCameraInSlot(TSlotState::initialised, [](TAcqData& settings) { settings.Quell = 1; });
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    micro.SetupFrontEndMode(*gSlotAcqData[0]);
    ASSERT_EQ(BuildCapabilities().GetCameraType(), 11);
    gSlotAcqData[0]->trigger_source = 1;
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
