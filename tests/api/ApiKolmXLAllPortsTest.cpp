// usb-kolm-xl.ini's Kolm-XL read through all four ports of its sensor (SetSensorPortMode(1)): the
// SDK builds the readout program for one port's quarter and expects the whole area back, so the
// head reads the four quarters at once and sends them as one image. Every series ends idle with
// exactly the values its settings imply, each carrying the bias, and light that falls on the
// left half of the sensor lands in the left half of every row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/KolmXLFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace {

constexpr int32_t kSeriesLength = 3;

struct Area {
    const char* name;
    int hbin, vbin, left, right, bottom, top;
    int Width() const { return (right - left + 1) / hbin; }
    int Height() const { return (top - bottom + 1) / vbin; }
};

// The whole sensor, and a centred binned sub-image (the all-ports readout takes only those).
const Area kWhole{"Whole", 1, 1, 1, 1024, 1, 1024};
const Area kCentredBinned{"CentredBinned", 2, 2, 257, 768, 385, 640};

// Area, acquisition mode (1 single scan, 3 kinetic series), frame transfer.
using Case = std::tuple<Area, int, int>;

class ApiKolmXLAllPortsTest : public OrvelTest::InitializedUsbCameraTest,
                              public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        OrvelTest::InitializedUsbCameraTest::SetUp();
        mCamera = OrvelTest::KolmXLCamera();
        // Light on the sensor's left half shows where each quarter lands.
        mCamera.sensor.strayLightElectronsPerSecond = 1e6;
        InitializeUsbCamera(mCamera);
    }

    OrvelSim::CameraDescription mCamera;
};

TEST_P(ApiKolmXLAllPortsTest, SeriesEndsWithTheWholeAreaInPlace) {
    const auto& [area, mode, frameTransfer] = GetParam();
    ASSERT_EQ(SetSensorPortMode(1), kSuccess);
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(area.hbin, area.vbin, area.left, area.right, area.bottom, area.top),
              kSuccess);
    ASSERT_EQ(SetExposureTime(0.01f), kSuccess);
    ASSERT_EQ(SetFrameTransferMode(frameTransfer), kSuccess);
    ASSERT_EQ(SetAcquisitionMode(mode), kSuccess);
    ASSERT_EQ(SetNumberKinetics(kSeriesLength), kSuccess);
    ASSERT_EQ(StartAcquisition(), kSuccess);
    ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE) << "the camera sent no whole frame";

    const int images = mode == 3 ? kSeriesLength : 1;
    const size_t rowValues = static_cast<size_t>(area.Width());
    const size_t imageValues = rowValues * static_cast<size_t>(area.Height());
    std::vector<int32_t> data(imageValues * static_cast<size_t>(images), -1);
    ASSERT_EQ(GetAcquiredData(data.data(), static_cast<unsigned long>(data.size())), kSuccess);
    EXPECT_NE(GetAcquiredData(data.data(), static_cast<unsigned long>(data.size() + 1)), kSuccess);

    // Columns of the area right of the sensor's middle carry the bias alone; those left of it
    // are lit where the series exposes for the time asked (a frame-transfer series exposes its
    // frames while it reads the one before).
    const bool exposed = mode == 1 || frameTransfer == 0;
    const double bias = mCamera.sensor.biasCounts;
    const size_t litColumns = static_cast<size_t>((512 - area.left + 1) / area.hbin);
    size_t misplaced = 0;
    size_t noBias = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const double value = data[i];
        noBias += value < bias - 100 ? 1 : 0;
        const bool lit = value > bias + 500;
        const bool left = i % rowValues < litColumns;
        misplaced += (lit && !left) || (exposed && left && !lit) ? 1 : 0;
    }
    EXPECT_EQ(noBias, 0u);
    EXPECT_EQ(misplaced, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllPorts, ApiKolmXLAllPortsTest,
                         ::testing::Combine(::testing::Values(kWhole, kCentredBinned),
                                            ::testing::Values(1, 3), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 3 ? "_KineticSeries"
                                                                  : "_SingleScan") +
                                    (std::get<2>(info.param) != 0 ? "_FrameTransfer" : "");
                         });

}  // namespace
