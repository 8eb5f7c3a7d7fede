// Frame-transfer accumulations and kinetic series in image mode over the C API on shipped USB
// cameras. A USB head takes its frames from the readout program it runs, and a frame-transfer
// program moves the whole image into the sensor's store before it shifts it out row by row: the
// camera must send frames of the area asked for, so the series ends with its images. The frames of
// a frame-transfer series go several to a transfer, each with the metadata block its head appends:
// a block of another size than the host expects moves the frames after the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ResultCodes.h"
#include "support/SourceTree.h"

namespace {

constexpr int32_t kAccumulations = 2;
constexpr int32_t kSeriesLength = 4;

struct Area {
    int hbin, vbin, left, right, bottom, top;
    unsigned long Pixels() const {
        return static_cast<unsigned long>((right - left + 1) / hbin) *
               static_cast<unsigned long>((top - bottom + 1) / vbin);
    }
};

// Description, acquisition mode as the user asks it (2 accumulate, 3 kinetic series).
using Case = std::tuple<const char*, int>;

class ApiUsbFrameTransferTest : public OrvelTest::InitializedUsbCameraTest,
                                public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        OrvelTest::InitializedUsbCameraTest::SetUp();
        mCamera = OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() /
                                                                  std::get<0>(GetParam()))
                      .cameras.at(0);
        InitializeUsbCamera(mCamera);
    }

    OrvelSim::CameraDescription mCamera;
};

TEST_P(ApiUsbFrameTransferTest, SeriesEndsWithImagesOfTheAreaAskedFor) {
    const int mode = std::get<1>(GetParam());
    const Area area{1, 1, 1, 64, 1, 32};
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(area.hbin, area.vbin, area.left, area.right, area.bottom, area.top),
              kSuccess);
    ASSERT_EQ(SetExposureTime(0.01f), kSuccess);
    ASSERT_EQ(SetFrameTransferMode(1), kSuccess);
    ASSERT_EQ(SetAcquisitionMode(mode), kSuccess);
    ASSERT_EQ(SetNumberAccumulations(kAccumulations), kSuccess);
    ASSERT_EQ(SetNumberKinetics(kSeriesLength), kSuccess);
    ASSERT_EQ(StartAcquisition(), kSuccess);
    ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE) << "the camera sent no frame";

    const unsigned long images = mode == 3 ? kSeriesLength : 1;
    std::vector<int32_t> data(area.Pixels() * images, -1);
    ASSERT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess);
    // Every pixel is the sensor's bias summed over the accumulations, none a frame's metadata or a
    // frame's bias alone.
    const double bias = mCamera.sensor.biasCounts;
    const auto [lowest, highest] = std::minmax_element(data.begin(), data.end());
    EXPECT_GT(*lowest, bias * (kAccumulations - 0.5));
    EXPECT_LT(*highest, bias * (kAccumulations + 0.5));
}

INSTANTIATE_TEST_SUITE_P(UsbCameras, ApiUsbFrameTransferTest,
                         ::testing::Combine(::testing::Values("usb-emccd.ini", "usb-vexa-ultra.ini",
                                                              "usb-type21-88.ini",
                                                              "usb-kolm-xl.ini"),
                                            ::testing::Values(2, 3)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = std::get<0>(info.param);
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + (std::get<1>(info.param) == 2 ? "_Accumulate"
                                                                         : "_KineticSeries");
                         });

}  // namespace
