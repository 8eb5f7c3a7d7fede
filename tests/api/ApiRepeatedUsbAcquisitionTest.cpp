// Many single-frame acquisitions in a row over the C API on simulated USB cameras, at a fast
// clock, as a calibration's searches make them: every one ends and brings its image. The status
// byte that announces a transfer is read as a pair of interrupt reads, so a pair that falls out
// of step with the camera's bytes must not lose the announcement of a later frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ResultCodes.h"
#include "support/SourceTree.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 8;

class ApiRepeatedUsbAcquisitionTest : public OrvelTest::InitializedUsbCameraTest,
                                      public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        OrvelTest::InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(OrvelSim::SimulationDescriptionReader::ReadFile(
                                OrvelTest::ShippedSystems() / GetParam())
                                .cameras.at(0));
    }
};

TEST_P(ApiRepeatedUsbAcquisitionTest, EverySingleScanOfALongRunEndsWithItsImage) {
    ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(1, 1, 1, kWidth, 1, kHeight), kSuccess);
    ASSERT_EQ(SetExposureTime(0.001f), kSuccess);
    std::vector<int32_t> image(kWidth * kHeight);
    for (int run = 0; run < 150; ++run) {
        ASSERT_EQ(SetEMCCDGain(run % 3), kSuccess) << run;
        ASSERT_EQ(StartAcquisition(), kSuccess) << run;
        ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE) << "acquisition " << run << " never ended";
        std::fill(image.begin(), image.end(), -1);
        ASSERT_EQ(GetAcquiredData(image.data(), image.size()), kSuccess) << run;
        EXPECT_NE(image.front(), -1) << run;
    }
}

INSTANTIATE_TEST_SUITE_P(UsbCameras, ApiRepeatedUsbAcquisitionTest,
                         ::testing::Values("usb-type21-1l.ini", "usb-emccd.ini"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
