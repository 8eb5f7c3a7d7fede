#include "api/ApiGuards.h"

#include <gtest/gtest.h>

#include "api/ApiFixture.h"

namespace {

using OrvelTest::ApiPciTest;

// Settings of an acquisition that uses the SRN scheme.
void UseSRNScheme(TAcqData& acqData) {
    acqData.mSRNSupportLevel = 1;
    acqData.readout_mode = 4;
    acqData.mode = 5;
    acqData.trigger_source = 1;
    acqData.mSRNPermitted = 1;
}

}  // namespace

TEST_F(ApiPciTest, OutsideAnAcquisitionNothingAsksTheHead) {
    PutCameraInSlot(TSlotState::none);
    for (const TSlotState state :
         {TSlotState::none, TSlotState::initialised, TSlotState::deviceOnly}) {
        gSlotState[0].store(state);
        EXPECT_FALSE(IsAcquiring());
        EXPECT_TRUE(IsSettingChangeAllowed());
    }
    EXPECT_TRUE(Log().RecordsOf("GetStatus").empty());
}

TEST_F(ApiPciTest, AnEndedAcquisitionPutsTheSlotBackToInitialised) {
    PutCameraInSlot(TSlotState::acquiring);
    // Before anything asks, the slot still counts as acquiring.
    EXPECT_FALSE(IsSettingChangeAllowed());
    EXPECT_FALSE(IsAcquiring());
    EXPECT_EQ(gSlotState[0].load(), TSlotState::initialised);
    EXPECT_TRUE(Log().HasParamsAndResult("GetStatus"));
}

TEST_F(ApiPciTest, SRNSchemeConditions) {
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

TEST_F(ApiPciTest, ProductID18) {
    EXPECT_FALSE(IsProductID18Camera());
    WriteIni("[System]\nDemoMode=1\nProductID=18\n");
    PutCameraInSlot(TSlotState::initialised);
    EXPECT_TRUE(IsProductID18Camera());
    WriteIni("[System]\nDemoMode=1\nProductID=17\n");
    PutCameraInSlot(TSlotState::initialised);
    EXPECT_FALSE(IsProductID18Camera());
}
