// An acquisition whose frames stop coming, over the C API on a simulated USB camera that loses its
// frames on the way: GetStatus ends it with an error after a bound of its own timings, and the
// camera is usable again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ResultCodes.h"
#include "support/SourceTree.h"

namespace {

constexpr int kHeadError = 20019;
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 8;

class ApiStalledAcquisitionTest : public OrvelTest::InitializedUsbCameraTest {
protected:
    void SetUp() override {
        OrvelTest::InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(OrvelSim::SimulationDescriptionReader::ReadFile(
                                OrvelTest::ShippedSystems() / "usb-emccd.ini")
                                .cameras.at(0));
        ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetImage(1, 1, 1, kWidth, 1, kHeight), kSuccess);
        ASSERT_EQ(SetExposureTime(0.001f), kSuccess);
    }
};

TEST_F(ApiStalledAcquisitionTest, LostFrameEndsTheScanWithAnErrorAndTheCameraWorksAgain) {
    Head().Faults().framesLost = 1;
    ASSERT_EQ(StartAcquisition(), kSuccess);
    EXPECT_EQ(WaitForAcquisitionEnd(), kHeadError);
    int cooler = -1;
    EXPECT_EQ(IsCoolerOn(&cooler), kSuccess) << "no longer acquiring";
    int status = 0;
    EXPECT_EQ(GetStatus(&status), kSuccess);
    EXPECT_EQ(status, ORVEL_IDLE);

    Head().Faults().framesLost = 0;
    ASSERT_EQ(StartAcquisition(), kSuccess);
    EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
    std::vector<int32_t> image(kWidth * kHeight, -1);
    EXPECT_EQ(GetAcquiredData(image.data(), image.size()), kSuccess);
    EXPECT_NE(image.front(), -1);
}

}  // namespace
