// GetMaximumBinning and GetMinimumImageLength: the limits of each kind of head, the checks in
// their order, and slots that hold a device only or acquire.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/KolmXLFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiKolmXLTest;
using OrvelTest::ApiShippedPciTest;
using OrvelTest::ShippedCamera;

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

// default.ini's head as Initialize brings it up: behind a classic card (outside the sequencer
// family, sized by detector.ini's Format) or an EMCCD card, with the pipeline depth of its AD
// channel from the head structure.
struct THeadCase {
    const char* what;
    bool classicCard;
    const char* pipeline;
    bool head736;
    TLimits expected;
};

void PrintTo(const THeadCase& c, std::ostream* out) {
    *out << c.what;
}

class ApiBinningLimitsOfHeadTest : public ApiShippedPciTest,
                                   public ::testing::WithParamInterface<THeadCase> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ShippedCamera("default.ini");
        if (GetParam().classicCard) {
            camera = OrvelTest::OnClassicCard(camera);
        }
        camera.structure.push_back({"ADPipeLine", GetParam().pipeline});
        return camera;
    }
    std::string DetectorIni() const override {
        return "[System]\nOperation=4\nHead=EMCCD\n[EMCCD]\nEMCCDRegisterSize=536\n"
               "Format=2048 x 512\n";
    }
};

}  // namespace

TEST_P(ApiBinningLimitsOfHeadTest, LimitsOfTheHead) {
    InitializeShippedCamera();
    if (GetParam().head736) {
        // By hand: the set-up names the head after its controller's model, and no simulated
        // controller's model holds "736".
        std::strcpy(Settings().szHead, "DU-736");
    }
    const TLimits limits = QueryLimits();
    EXPECT_EQ(limits.horizontal, GetParam().expected.horizontal);
    EXPECT_EQ(limits.vertical, GetParam().expected.vertical);
    EXPECT_EQ(limits.minimum, GetParam().expected.minimum);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, ApiBinningLimitsOfHeadTest,
    ::testing::Values(THeadCase{"outside the sequencer family", true, "9,9", false, {64, 512, 1}},
                      THeadCase{
                          "pipeline 0 of a 512 x 512 sensor", false, "0,0", false, {512, 512, 1}},
                      THeadCase{"pipeline 4 of a 736 head", false, "4,4", true, {73, 512, 7}}));

// default.ini's camera, whose detector is 512 x 512.
using ApiBinningLimitsPciTest = ApiShippedPciTest;

TEST_F(ApiBinningLimitsPciTest, ChecksInOrder) {
    InitializeShippedCamera();
    int value = -5;
    EXPECT_EQ(GetMaximumBinning(4, 0, nullptr), 20068u);
    EXPECT_EQ(GetMaximumBinning(5, 2, &value), 20066u) << "read mode before direction";
    EXPECT_EQ(GetMaximumBinning(-1, 0, &value), 20066u);
    EXPECT_EQ(GetMaximumBinning(0, 2, &value), 20067u);
    EXPECT_EQ(value, -5) << "nothing written on failure";
    EXPECT_EQ(GetMinimumImageLength(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetMaximumBinning").back(),
              "Result: ui ret[ 20067 ]  maxBinning[ -5 ]");

    // A series that runs until it is aborted.
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    ASSERT_EQ(gSlotState[0].load(), TSlotState::acquiring);
    EXPECT_EQ(GetMaximumBinning(0, 1, &value), 20002u);
    EXPECT_EQ(value, 512);

    ShutDownShippedCamera();
    EXPECT_EQ(GetMaximumBinning(0, 1, &value), 20075u);
    EXPECT_EQ(GetMinimumImageLength(&value), 20075u);

    InitializeShippedDeviceOnly();
    value = -5;
    EXPECT_EQ(GetMaximumBinning(0, 1, &value), 20002u);
    EXPECT_EQ(value, 512);
}

TEST_F(ApiKolmXLTest, KolmXLLimitsFollowThePortMode) {
    // 1024 x 1024: the single port keeps two binned columns at least, all ports four, and read
    // half the rows each.
    TLimits limits = QueryLimits();
    EXPECT_EQ(limits.minimum, 2);
    EXPECT_EQ(limits.horizontal, 512);
    EXPECT_EQ(limits.vertical, 1024);

    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    limits = QueryLimits();
    EXPECT_EQ(limits.minimum, 4);
    EXPECT_EQ(limits.horizontal, 256);
    EXPECT_EQ(limits.vertical, 512);
}
