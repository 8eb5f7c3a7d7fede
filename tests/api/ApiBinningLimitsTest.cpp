// GetMaximumBinning and GetMinimumImageLength: the limits of each kind of head, the checks in
// their order, and slots that hold a device only or acquire.
#include <gtest/gtest.h>

#include <cstring>

#include "api/KolmXLFixture.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiKolmXLTest;
using OrvelTest::ApiPciTest;

struct TLimits {
    int horizontal = -1;
    int vertical = -1;
    int minimum = -1;
};

TLimits QueryLimits() {
    TLimits limits;
    EXPECT_EQ(GetMaximumBinning(4, 0, &limits.horizontal), 20002u);
    EXPECT_EQ(GetMaximumBinning(4, 1, &limits.vertical), 20002u);
    EXPECT_EQ(GetMinimumImageLength(&limits.minimum), 20002u);
    return limits;
}

class ApiBinningLimitsPciTest : public ApiPciTest {
protected:
    void SetUp() override {
        ApiPciTest::SetUp();
        PutCameraInSlot(TSlotState::initialised);
    }
    TAcqData& Settings() { return *gSlotAcqData[0]; }
};

}  // namespace

TEST_F(ApiBinningLimitsPciTest, LimitsOfEachHead) {
    struct Case {
        const char* what;
        uint8_t sequencerFamily;
        int32_t width;
        int32_t pipeline;
        const char* head;
        TLimits expected;
    };
    const Case cases[] = {
        {"outside the sequencer family", 0, 2048, 9, "QU8C97", {64, 512, 1}},
        {"pipeline 0", 1, 512, 0, "QU8C97", {512, 512, 1}},
        {"pipeline 4 of a 736 head", 1, 512, 4, "DU-736", {73, 512, 7}},
    };
    for (const Case& c : cases) {
        Settings().bVexa = c.sequencerFamily;
        Settings().no_horizontal_pixels = c.width;
        std::strcpy(Settings().szHead, c.head);
        Settings().number_readout_speeds = 1;
        Settings().readout_index = 0;
        Settings().readout_channel[0] = 2;
        Settings().mADChannel[2].mPipeLine = c.pipeline;
        const TLimits limits = QueryLimits();
        EXPECT_EQ(limits.horizontal, c.expected.horizontal) << c.what;
        EXPECT_EQ(limits.vertical, c.expected.vertical) << c.what;
        EXPECT_EQ(limits.minimum, c.expected.minimum) << c.what;
    }
}

TEST_F(ApiBinningLimitsPciTest, ChecksInOrder) {
    int value = -5;
    EXPECT_EQ(GetMaximumBinning(4, 0, nullptr), 20068u);
    EXPECT_EQ(GetMaximumBinning(5, 2, &value), 20066u) << "read mode before direction";
    EXPECT_EQ(GetMaximumBinning(-1, 0, &value), 20066u);
    EXPECT_EQ(GetMaximumBinning(0, 2, &value), 20067u);
    EXPECT_EQ(value, -5) << "nothing written on failure";
    EXPECT_EQ(GetMinimumImageLength(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetMaximumBinning").back(),
              "Result: ui ret[ 20067 ]  maxBinning[ -5 ]");

    for (const TSlotState state : {TSlotState::deviceOnly, TSlotState::acquiring}) {
        gSlotState[0].store(state);
        EXPECT_EQ(GetMaximumBinning(0, 1, &value), 20002u);
        EXPECT_EQ(value, 512);
    }
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(GetMaximumBinning(0, 1, &value), 20075u);
    EXPECT_EQ(GetMinimumImageLength(&value), 20075u);
}

TEST_F(ApiKolmXLTest, KolmXLLimitsFollowThePortMode) {
    Settings().bVexa = 1;  // the Kolm-XL rule holds whatever the family flag says
    Settings().no_vertical_pixels = 2048;
    TLimits limits = QueryLimits();
    EXPECT_EQ(limits.minimum, 2);
    EXPECT_EQ(limits.horizontal, 512);
    EXPECT_EQ(limits.vertical, 2048);

    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    limits = QueryLimits();
    EXPECT_EQ(limits.minimum, 4);
    EXPECT_EQ(limits.horizontal, 256);
    EXPECT_EQ(limits.vertical, 1024);
}
