// SetTriggerMode and SetFrameTransferMode through the C API over default.ini's PCI camera, the
// frame-transfer SRN camera of pci-srn285.ini and usb-emccd.ini's camera: the modes each camera
// takes, the shutter settings (head command 22) sent on every call that gets that far, the
// frame-transfer variants both ways, and what a refusal leaves behind.
#include <gtest/gtest.h>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiShippedPciTest;
using OrvelTest::ApiShippedUsbTest;
using OrvelTest::ApiSRNCameraTest;

constexpr uint32_t kShutterCommand = 22;
constexpr uint32_t kHeadNotAnswering = 20013;

template <class Base>
class TriggerModeTest : public Base {
protected:
    uint32_t ShutterCommands() { return this->Head().Commands().Records().shutterCount; }
    // Head command 22 is taken but never answered: the head controller times out.
    void SilenceShutterCommand() {
        this->Head().Faults().mailboxSilentCommand = static_cast<int32_t>(kShutterCommand);
    }
};

class ApiTriggerModeTest : public TriggerModeTest<ApiShippedPciTest> {
protected:
    void SetUp() override {
        TriggerModeTest::SetUp();
        InitializeWithNothingPending();
    }
};

// default.ini's camera on a classic card: a sensor without frame transfer (detector.ini's Type 0;
// Initialize makes the sensors of the other cards frame-transfer ones).
class ApiClassicTriggerModeTest : public ApiTriggerModeTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::OnClassicCard(ApiTriggerModeTest::Camera());
    }
};

class ApiSRNTriggerModeTest : public TriggerModeTest<ApiSRNCameraTest> {
protected:
    void SetUp() override {
        TriggerModeTest::SetUp();
        InitializeWithNothingPending();
    }
};

}  // namespace

TEST_F(ApiTriggerModeTest, StoredModeSendsTheShutterSettingsAgain) {
    MarkPrepared();
    const uint32_t before = ShutterCommands();
    EXPECT_EQ(SetTriggerMode(0), 20002u);
    EXPECT_EQ(ShutterCommands(), before + 1);
    EXPECT_FALSE(SettingsChanged());
    EXPECT_TRUE(TheSlotMicro().IsAcquisitionPrepared());
    EXPECT_TRUE(Log().HasParamsAndResult("SetTriggerMode"));
}

TEST_F(ApiTriggerModeTest, ModesTheCameraDoesNotTake) {
    struct Case {
        int mode;
        uint32_t result;
    };
    // No SRN support, no "285" in the head model, no SEHPSN block: 7 (and 11, which is 7 with
    // frame transfer off), 10 and 12 are unavailable; the others never exist.
    for (const Case c : {Case{2, 20066}, Case{3, 20066}, Case{5, 20066}, Case{8, 20066},
                         Case{14, 20066}, Case{-1, 20066}, Case{256, 20066}, Case{7, 20095},
                         Case{11, 20095}, Case{10, 20095}, Case{12, 20095}, Case{13, 20095}}) {
        MarkPrepared();
        const uint32_t before = ShutterCommands();
        EXPECT_EQ(SetTriggerMode(c.mode), c.result) << c.mode;
        EXPECT_EQ(Settings().trigger_source, 0) << c.mode;
        EXPECT_EQ(ShutterCommands(), before) << c.mode;
        EXPECT_FALSE(SettingsChanged()) << c.mode;
        EXPECT_TRUE(TheSlotMicro().IsAcquisitionPrepared()) << c.mode;
    }
}

TEST_F(ApiTriggerModeTest, ChangedModeIsStoredAndFlagged) {
    for (const int mode : {1, 6, 0}) {
        MarkPrepared();
        const uint32_t before = ShutterCommands();
        EXPECT_EQ(SetTriggerMode(mode), 20002u) << mode;
        EXPECT_EQ(Settings().trigger_source, mode);
        EXPECT_EQ(ShutterCommands(), before + 1) << mode;
        EXPECT_TRUE(SettingsChanged()) << mode;
        EXPECT_FALSE(TheSlotMicro().IsAcquisitionPrepared()) << mode;
    }
}

TEST_F(ApiTriggerModeTest, FailedShutterCommandKeepsTheNewMode) {
    SilenceShutterCommand();
    EXPECT_EQ(SetTriggerMode(1), kHeadNotAnswering);
    EXPECT_EQ(Settings().trigger_source, 1);
    EXPECT_TRUE(SettingsChanged());
}

TEST_F(ApiTriggerModeTest, FrameTransferVariantsOfTheAcquisitionMode) {
    struct Case {
        const char* what;
        int switchTo;
        int storedMode;
        int timeScan;
        int modeAfter;
        int timeScanAfter;
    };
    const Case cases[] = {
        {"on: 2 becomes 6, accumulation", 1, 2, 1, 6, 0},
        {"on: 3 becomes 6, kinetic series", 1, 3, 0, 6, 1},
        {"on: 5 becomes 7", 1, 5, 1, 7, 1},
        {"on: 4 stays", 1, 4, 1, 4, 1},
        {"on: 1 stays", 1, 1, 1, 1, 1},
        {"off: 6 of a kinetic series is 3", 0, 6, 1, 3, 1},
        {"off: 6 of an accumulation is 2", 0, 6, 0, 2, 0},
        {"off: 7 is 5", 0, 7, 1, 5, 1},
        {"off: 1 stays", 0, 1, 1, 1, 1},
    };
    // Each stored combination is put in the settings directly: reaching it through the API
    // would run the very translation under test.
    for (const Case& c : cases) {
        Settings().FrameTransferAcqMode = 1 - c.switchTo;
        Settings().mode = static_cast<uint8_t>(c.storedMode);
        Settings().TimeScanAcqMode = c.timeScan;
        Settings().crop.SetCropModeEnabled(true);
        const uint32_t before = ShutterCommands();
        EXPECT_EQ(SetFrameTransferMode(c.switchTo), 20002u) << c.what;
        EXPECT_EQ(Settings().FrameTransferAcqMode, c.switchTo) << c.what;
        EXPECT_EQ(Settings().mode, c.modeAfter) << c.what;
        EXPECT_EQ(Settings().TimeScanAcqMode, c.timeScanAfter) << c.what;
        EXPECT_EQ(ShutterCommands(), before + 1) << c.what;
        if (c.switchTo == 1 && c.storedMode == 1) {
            EXPECT_FALSE(Settings().crop.IsCropModeEnabled()) << c.what;
        }
    }
    // The nested calls write their records between the switch's own.
    const auto records = Log().RecordsOf("SetFrameTransferMode");
    EXPECT_EQ(records.back(), "Result: ui ret[ 20002 ]");
}

TEST_F(ApiClassicTriggerModeTest, FrameTransferRefusals) {
    for (const int mode : {2, -1}) {
        EXPECT_EQ(SetFrameTransferMode(mode), 20066u) << mode;
    }
    // A sensor without frame transfer combines it with neither multi-track nor random tracks.
    for (const int readMode : {1, 2}) {
        ASSERT_EQ(SetReadMode(readMode), 20002u);
        EXPECT_EQ(SetFrameTransferMode(1), 20066u) << readMode;
    }
    EXPECT_EQ(Settings().FrameTransferAcqMode, 0);
    ASSERT_EQ(SetReadMode(4), 20002u);
    EXPECT_EQ(SetFrameTransferMode(1), 20002u) << "the image read mode is not asked about";

    // Trigger mode 7 has no frame-transfer variant on this camera: the switch is undone. The
    // camera refuses mode 7 itself, so the stored mode is put in the settings directly.
    ASSERT_EQ(SetFrameTransferMode(0), 20002u);
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    Settings().trigger_source = 7;
    EXPECT_EQ(SetFrameTransferMode(1), 20095u);
    EXPECT_EQ(Settings().FrameTransferAcqMode, 0);
    EXPECT_EQ(Settings().trigger_source, 7);
    EXPECT_EQ(Settings().mode, 3);
}

TEST_F(ApiTriggerModeTest, WhileAcquiringNothingChanges) {
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    StartAcquiring();
    const uint32_t before = ShutterCommands();
    EXPECT_EQ(SetTriggerMode(1), 20072u);
    EXPECT_EQ(SetFrameTransferMode(1), 20072u);
    EXPECT_EQ(SetAcquisitionMode(5), 20072u);
    EXPECT_EQ(SetNumberAccumulations(4), 20072u);
    EXPECT_EQ(SetAccumulationCycleTime(1.0f), 20072u);
    EXPECT_EQ(SetNumberKinetics(9), 20072u);
    EXPECT_EQ(SetExposureTime(0.5f), 20072u) << "no SRN scheme on this camera";
    EXPECT_EQ(ShutterCommands(), before);
    EXPECT_EQ(Settings().trigger_source, 0);
    EXPECT_EQ(Settings().FrameTransferAcqMode, 0);
    EXPECT_EQ(Settings().mode, 3);
    EXPECT_EQ(Settings().no_of_accumulations, 1);
    EXPECT_EQ(Settings().accumulate_cycle_time, 0.0f);
    EXPECT_EQ(Settings().number_in_series, 1);
    EXPECT_EQ(Settings().exposure_time, 0.0f);
    EXPECT_FALSE(SettingsChanged());
    StopAcquiring();
}

TEST_F(ApiSRNTriggerModeTest, ModesOfTheSRNCamera) {
    ASSERT_EQ(Settings().GetSRNSupport(), 4) << "both SRN blocks and writable scratch registers";
    struct Case {
        int mode;
        uint32_t result;
        int stored;
    };
    // 9 needs a sensor without frame transfer; 13 a camera type this one is not.
    for (const Case c : {Case{12, 20002, 12}, Case{9, 20095, 12}, Case{13, 20095, 12},
                         Case{7, 20002, 7}, Case{11, 20002, 7}, Case{1, 20002, 1}}) {
        EXPECT_EQ(SetTriggerMode(c.mode), c.result) << c.mode;
        EXPECT_EQ(Settings().trigger_source, c.stored) << c.mode;
    }
    ASSERT_EQ(SetFrameTransferMode(1), 20002u);
    EXPECT_EQ(SetTriggerMode(7), 20002u);
    EXPECT_EQ(Settings().trigger_source, 11) << "7 is 11 with frame transfer on";
}

TEST_F(ApiSRNTriggerModeTest, FrameTransferWithTracksAndTheTriggerVariant) {
    for (const int readMode : {1, 2}) {
        ASSERT_EQ(SetReadMode(readMode), 20002u);
        ASSERT_EQ(SetFrameTransferMode(0), 20002u);
        EXPECT_EQ(SetFrameTransferMode(1), 20002u) << readMode;
    }
    ASSERT_EQ(SetReadMode(4), 20002u);
    ASSERT_EQ(SetFrameTransferMode(0), 20002u);
    ASSERT_EQ(SetTriggerMode(7), 20002u);
    ASSERT_EQ(SetFrameTransferMode(1), 20002u);
    EXPECT_EQ(Settings().trigger_source, 11);
    ASSERT_EQ(SetFrameTransferMode(0), 20002u);
    EXPECT_EQ(Settings().trigger_source, 7);
}

TEST_F(ApiSRNTriggerModeTest, RefusedShutterCommandUndoesTheWholeSwitch) {
    ASSERT_EQ(SetTriggerMode(7), 20002u);
    SilenceShutterCommand();
    EXPECT_EQ(SetFrameTransferMode(1), kHeadNotAnswering);
    EXPECT_EQ(Settings().FrameTransferAcqMode, 0);
    EXPECT_EQ(Settings().trigger_source, 7) << "never 11 with frame transfer off";
}

TEST_F(ApiShippedUsbTest, UsbCameraTakesTriggerAndFrameTransferModes) {
    InitializeWithNothingPending();
    EXPECT_EQ(SetTriggerMode(1), 20002u);
    EXPECT_EQ(Settings().trigger_source, 1);
    EXPECT_EQ(SetTriggerMode(10), 20095u) << "no SRN support";
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    EXPECT_EQ(SetFrameTransferMode(1), 20002u);
    EXPECT_EQ(Settings().mode, 6);
    EXPECT_EQ(SetFrameTransferMode(0), 20002u);
    EXPECT_EQ(Settings().mode, 3);
}
