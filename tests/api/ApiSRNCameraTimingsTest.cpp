// The frame-transfer SRN camera of pci-srn285.ini composes the older controller's readout codes
// for internal-trigger images (SINSIN, and FINSIN with frame transfer on in accumulate and kinetic
// modes): its master must carry those blocks with their time classes, or no program is built and
// GetAcquisitionTimings reports 0 s for every time. Binned images take the newer codes (SIHSIN,
// FIHSIN), whose frame-transfer readout must count the exposure as well.
#include <gtest/gtest.h>

#include <string>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace {

constexpr float kExposure = 0.05f;
constexpr int kAccumulations = 2;
constexpr int kSeriesImages = 3;
// One period of the sequencer's timing grid: a cycle rounded once may fall short of a sum of
// cycles rounded each by that much.
constexpr float kGridPeriod = 1e-5f;

struct TimingCase {
    int mode;
    int frameTransfer;
    int horizontalBin;
};

class ApiSRNCameraTimingsTest : public OrvelTest::ApiSRNCameraTest,
                                public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ApiSRNCameraTimingsTest, InternalTriggerImageReportsTheProgramsTimes) {
    InitializeShippedCamera();
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    const TimingCase timing = GetParam();
    ASSERT_EQ(SetAcquisitionMode(timing.mode), kSuccess);
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(timing.horizontalBin, 1, 1, width, 1, height), kSuccess);
    ASSERT_EQ(SetFrameTransferMode(timing.frameTransfer), kSuccess);
    ASSERT_EQ(SetExposureTime(kExposure), kSuccess);
    ASSERT_EQ(SetNumberAccumulations(kAccumulations), kSuccess);
    ASSERT_EQ(SetNumberKinetics(kSeriesImages), kSuccess);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    ASSERT_EQ(StartAcquisition(), kSuccess);
    EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);

    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), kSuccess);
    EXPECT_GE(exposure, kExposure);
    EXPECT_GE(accumulate, exposure);
    // The kinetic cycle runs every accumulation's cycle.
    EXPECT_GE(kinetic, kAccumulations * accumulate - kGridPeriod);
}

INSTANTIATE_TEST_SUITE_P(ModesWithFrameTransferOffAndOn, ApiSRNCameraTimingsTest,
                         ::testing::Values(TimingCase{1, 0, 1}, TimingCase{2, 0, 1},
                                           TimingCase{3, 0, 1}, TimingCase{1, 1, 1},
                                           TimingCase{2, 1, 1}, TimingCase{3, 1, 1},
                                           TimingCase{2, 1, 2}, TimingCase{3, 1, 2}),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             return "Mode" + std::to_string(info.param.mode) +
                                    (info.param.frameTransfer != 0 ? "FrameTransfer" : "") +
                                    (info.param.horizontalBin > 1 ? "Binned" : "");
                         });

}  // namespace
