#include "api/ApiGuards.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/WaitUntil.h"

namespace {

// The fields the SRN scheme is chosen by, kept to be put back.
struct SchemeFields {
    explicit SchemeFields(const TAcqData& a)
        : support(a.mSRNSupportLevel),
          readMode(a.readout_mode),
          mode(a.mode),
          trigger(a.trigger_source),
          permitted(a.mSRNPermitted),
          dump(a.mSRDump) {}
    void PutBack(TAcqData& a) const {
        a.mSRNSupportLevel = support;
        a.readout_mode = readMode;
        a.mode = mode;
        a.trigger_source = trigger;
        a.mSRNPermitted = permitted;
        a.mSRDump = dump;
    }

    int32_t support;
    uint8_t readMode;
    uint8_t mode;
    uint8_t trigger;
    int32_t permitted;
    uint8_t dump;
};

// default.ini's camera, opened the ways a user's program opens it.
class ApiGuardsTest : public OrvelTest::ApiShippedPciTest {
protected:
    // InitializeDevice over `ini` written in the fixture's folder: a slot in state 2.
    void InitializeDeviceOnly(const std::string& ini) {
        WriteIni(ini);
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), 20002u);
    }
    std::size_t StatusQueries() { return Log().RecordsOf("GetStatus").size(); }
};

// The frame-transfer SRN camera of pci-srn285.ini.
class ApiGuardsSRNTest : public OrvelTest::ApiSRNCameraTest {};

}  // namespace

TEST_F(ApiGuardsTest, OutsideAnAcquisitionNothingAsksTheHead) {
    const auto expectIdle = [this](const char* state) {
        const std::size_t queries = StatusQueries();
        EXPECT_FALSE(IsAcquiring()) << state;
        EXPECT_TRUE(IsSettingChangeAllowed()) << state;
        EXPECT_EQ(StatusQueries(), queries) << state;
    };
    expectIdle("no camera yet");
    InitializeShippedCamera();
    expectIdle("initialised");
    ShutDownShippedCamera();
    InitializeDeviceOnly(DetectorIni());
    expectIdle("device only");
    ASSERT_EQ(ShutDown(), 20002u);
    expectIdle("shut down");
}

// A single scan the camera has finished while nothing asked: the slot still says acquiring
// until a guard asks GetStatus.
TEST_F(ApiGuardsTest, AnEndedAcquisitionPutsTheSlotBackToInitialised) {
    InitializeShippedCamera();
    ASSERT_EQ(SetAcquisitionMode(1), 20002u);
    ASSERT_EQ(SetExposureTime(0.01f), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    ASSERT_TRUE(OrvelTest::WaitUntil(
        [] { return OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring) == 0; }));
    ASSERT_EQ(gSlotState[0].load(), TSlotState::acquiring);
    const std::size_t queries = StatusQueries();
    EXPECT_FALSE(IsSettingChangeAllowed());
    EXPECT_EQ(StatusQueries(), queries) << "the slot's state alone answers";
    EXPECT_FALSE(IsAcquiring());
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_TRUE(Log().HasParamsAndResult("GetStatus"));
}

// The SRN camera acquiring in mode 5 with trigger mode 1 uses the SRN scheme as Initialize left
// its support level and permission; the table then changes one field of the record at a time and
// the predicate alone judges it (an acquisition through the API is shown by ApiSRNExposureTest).
TEST_F(ApiGuardsSRNTest, SRNSchemeConditions) {
    InitializeShippedCamera();
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(SetTriggerMode(1), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    ASSERT_EQ(gSlotState[0].load(), TSlotState::acquiring);
    TAcqData& acqData = Settings();
    const SchemeFields initialized(acqData);
    ASSERT_NE(initialized.support, 0) << "Initialize's probe finds the SRN blocks";
    struct Case {
        const char* what;
        void (*change)(TAcqData&);
        bool expected;
    };
    const Case cases[] = {
        {"as Initialize and the API left it", [](TAcqData&) {}, true},
        {"enable word 0", [](TAcqData& a) { a.mSRNPermitted = 0; }, false},
        {"no support", [](TAcqData& a) { a.mSRNSupportLevel = 0; }, false},
        {"read mode 0", [](TAcqData& a) { a.readout_mode = 0; }, false},
        {"acquisition mode 1", [](TAcqData& a) { a.mode = 1; }, false},
        {"trigger mode 0", [](TAcqData& a) { a.trigger_source = 0; }, false},
        {"mode 6 without fast flag",
         [](TAcqData& a) {
             a.mode = 6;
             a.mSRDump = 0;
         },
         false},
        {"mode 6 with fast flag",
         [](TAcqData& a) {
             a.mode = 6;
             a.mSRDump = 1;
         },
         true},
    };
    for (const Case& test : cases) {
        initialized.PutBack(acqData);
        test.change(acqData);
        EXPECT_EQ(CurrentCameraUsesSRNScheme(), test.expected) << test.what;
        EXPECT_EQ(IsSettingChangeAllowed(), test.expected) << test.what;
    }
    initialized.PutBack(acqData);
    StopAcquiring();
    EXPECT_TRUE(CurrentCameraUsesSRNScheme()) << "the scheme does not ask whether it acquires";
    // Kept by hand: a slot not initialised that still holds its record, which ShutDown never
    // leaves.
    gSlotState[0].store(TSlotState::none);
    EXPECT_FALSE(CurrentCameraUsesSRNScheme());
    gSlotState[0].store(TSlotState::initialised);
}

// A demo camera's product id comes from detector.ini.
TEST_F(ApiGuardsTest, ProductID18) {
    EXPECT_FALSE(IsProductID18Camera());
    InitializeDeviceOnly("[System]\nDemoMode=1\nProductID=18\n");
    EXPECT_TRUE(IsProductID18Camera());
    ASSERT_EQ(ShutDown(), 20002u);
    InitializeDeviceOnly("[System]\nDemoMode=1\nProductID=17\n");
    EXPECT_FALSE(IsProductID18Camera());
    ASSERT_EQ(ShutDown(), 20002u);
}
