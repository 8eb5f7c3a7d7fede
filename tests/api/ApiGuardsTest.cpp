#include "api/ApiGuards.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/WaitUntil.h"

namespace {

// Settings of an acquisition that uses the SRN scheme.
void UseSRNScheme(TAcqData& acqData) {
    acqData.mSRNSupportLevel = 1;
    acqData.readout_mode = 4;
    acqData.mode = 5;
    acqData.trigger_source = 1;
    acqData.mSRNPermitted = 1;
}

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

// Kept by hand: a table of settings combinations over an acquiring slot, each judged by the
// predicate alone (the SRN probe and an acquisition through the API are shown by
// ApiSRNExposureTest).
TEST_F(ApiGuardsTest, SRNSchemeConditions) {
    PutCameraInSlot(TSlotState::acquiring);
    TAcqData& acqData = *gSlotAcqData[0];
    struct Case {
        const char* what;
        void (*change)(TAcqData&);
        bool expected;
    };
    const Case cases[] = {
        {"all conditions", [](TAcqData&) {}, true},
        {"enable word 0", [](TAcqData& a) { a.mSRNPermitted = 0; }, false},
        {"no support", [](TAcqData& a) { a.mSRNSupportLevel = 0; }, false},
        {"read mode 0", [](TAcqData& a) { a.readout_mode = 0; }, false},
        {"acquisition mode 1", [](TAcqData& a) { a.mode = 1; }, false},
        {"trigger mode 0", [](TAcqData& a) { a.trigger_source = 0; }, false},
        {"mode 6 without fast flag", [](TAcqData& a) { a.mode = 6; }, false},
        {"mode 6 with fast flag",
         [](TAcqData& a) {
             a.mode = 6;
             a.mSRDump = 1;
         },
         true},
    };
    for (const Case& test : cases) {
        UseSRNScheme(acqData);
        acqData.mSRDump = 0;
        test.change(acqData);
        EXPECT_EQ(CurrentCameraUsesSRNScheme(), test.expected) << test.what;
        EXPECT_EQ(IsSettingChangeAllowed(), test.expected) << test.what;
    }
    gSlotState[0].store(TSlotState::none);
    UseSRNScheme(acqData);
    EXPECT_FALSE(CurrentCameraUsesSRNScheme());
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
