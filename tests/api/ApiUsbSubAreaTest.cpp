// An image sub-area over the C API on simulated USB cameras after a real Initialize: the camera
// reads the area and binning the loaded readout program describes, and GetAcquiredData brings
// the sensor's pixels of that area. The scene tells areas apart: stray light falls on the columns
// left of the sensor's middle (256 of 512) only, so a binned column is lit exactly when it holds
// one of those columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ResultCodes.h"
#include "support/SourceTree.h"

namespace OrvelTest {
namespace {

constexpr float kExposureSeconds = 0.01f;
// 10000 electrons a pixel in the exposure: 1000 counts over the bias at 10 electrons a count,
// far above the noise; a 2 x 2 bin of lit pixels stays below the 16-bit range.
constexpr double kStrayElectronsPerSecond = 1e6;
constexpr int32_t kLastLitColumn = 256;
// A pixel this far above the bias holds light.
constexpr int32_t kLitMarginCounts = 300;

struct ShippedUsbCamera {
    const char* file;
    std::size_t camera;  // index among the file's cameras
};

std::ostream& operator<<(std::ostream& out, const ShippedUsbCamera& shipped) {
    return out << shipped.file << " camera " << shipped.camera;
}

struct SubArea {
    int hbin;
    int vbin;
    int left;
    int right;
    int bottom;
    int top;
    int Width() const { return (right - left + 1) / hbin; }
    int Height() const { return (top - bottom + 1) / vbin; }
};

class ApiUsbSubAreaTest : public InitializedUsbCameraTest,
                          public ::testing::WithParamInterface<ShippedUsbCamera> {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        OrvelSim::CameraDescription camera =
            OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / GetParam().file)
                .cameras.at(GetParam().camera);
        camera.sensor.strayLightElectronsPerSecond = kStrayElectronsPerSecond;
        mBias = static_cast<int32_t>(camera.sensor.biasCounts);
        InitializeUsbCamera(camera);
    }

    // One single scan of `area`: the image GetAcquiredData brings.
    std::vector<int32_t> Acquire(const SubArea& area) {
        EXPECT_EQ(SetAcquisitionMode(1), kSuccess);
        EXPECT_EQ(SetReadMode(4), kSuccess);
        EXPECT_EQ(SetExposureTime(kExposureSeconds), kSuccess);
        EXPECT_EQ(SetImage(area.hbin, area.vbin, area.left, area.right, area.bottom, area.top),
                  kSuccess);
        std::vector<int32_t> image(static_cast<size_t>(area.Width() * area.Height()), -1);
        EXPECT_EQ(StartAcquisition(), kSuccess);
        EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
        EXPECT_EQ(GetAcquiredData(image.data(), image.size()), kSuccess);
        return image;
    }

    int32_t mBias = 0;
};

// The whole sensor first: a sub-area after it must not keep its geometry.
const SubArea kAreas[] = {
    {1, 1, 1, 512, 1, 512},      // the whole sensor
    {1, 1, 33, 96, 17, 32},      // off the origin, all lit
    {2, 2, 225, 288, 17, 32},    // binned, across the lit edge
    {1, 1, 241, 272, 101, 108},  // across the lit edge, high up
    {4, 2, 1, 512, 1, 4},        // every column, binned
};

TEST_P(ApiUsbSubAreaTest, CameraReadsTheSubAreaAndBinningTheHostSet) {
    for (const SubArea& area : kAreas) {
        SCOPED_TRACE(::testing::Message()
                     << "area " << area.left << ".." << area.right << " x " << area.bottom << ".."
                     << area.top << " bin " << area.hbin << "x" << area.vbin);
        const std::vector<int32_t> image = Acquire(area);
        const std::vector<OrvelSim::UsbFrameRecord> frames = Camera().Acquisition().Frames();
        ASSERT_FALSE(frames.empty());
        const OrvelSim::FrameGeometry& read = frames.front().area;
        EXPECT_EQ(read.left, area.left);
        EXPECT_EQ(read.right, area.right);
        EXPECT_EQ(read.bottom, area.bottom);
        EXPECT_EQ(read.top, area.top);
        EXPECT_EQ(read.horizontalBin, area.hbin);
        EXPECT_EQ(read.verticalBin, area.vbin);
        ASSERT_EQ(frames.front().pixels, image.size());

        int wrong = 0;
        for (int row = 0; row < area.Height(); ++row) {
            for (int column = 0; column < area.Width(); ++column) {
                const int firstColumn = area.left + column * area.hbin;
                const bool lit = firstColumn <= kLastLitColumn;
                const int32_t value = image[static_cast<size_t>(row * area.Width() + column)];
                if (lit != (value > mBias + kLitMarginCounts) && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << column << ", " << row << ") reads " << value
                                  << (lit ? ", expected light" : ", expected dark");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Not the intensified file's second camera (product 9): the host writes it no frame count, so it
// reads on after a single scan until the host stops it, and its record of frames does not tell
// one series from the next.
INSTANTIATE_TEST_SUITE_P(UsbCameras, ApiUsbSubAreaTest,
                         ::testing::Values(ShippedUsbCamera{"usb-emccd.ini", 0},
                                           ShippedUsbCamera{"usb-intensified.ini", 0}),
                         [](const ::testing::TestParamInfo<ShippedUsbCamera>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.')) + "_" +
                                    std::to_string(info.param.camera);
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace OrvelTest
