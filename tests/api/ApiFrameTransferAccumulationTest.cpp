// Frame transfer stores an accumulation and a kinetic series as acquisition mode 6; which of the
// two it stands for decides how many frames the camera reads. Over the C API on pci-795.ini's
// frame-transfer camera, counted in the frames the card writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace {

constexpr int kAccumulations = 2;

class ApiFrameTransferAccumulationTest : public OrvelTest::ApiShippedPciTest {
protected:
    const char* SystemFile() const override { return "pci-795.ini"; }

    // Frames the card wrote for one frame-transfer acquisition of small 16 x 8 images.
    uint64_t FramesOf(int mode, int kinetics) {
        EXPECT_EQ(SetReadMode(4), kSuccess);
        EXPECT_EQ(SetImage(1, 1, 1, 16, 1, 8), kSuccess);
        EXPECT_EQ(SetExposureTime(0.001f), kSuccess);
        EXPECT_EQ(SetFrameTransferMode(1), kSuccess);
        EXPECT_EQ(SetAcquisitionMode(mode), kSuccess);
        EXPECT_EQ(SetNumberAccumulations(kAccumulations), kSuccess);
        EXPECT_EQ(SetNumberKinetics(kinetics), kSuccess);
        EXPECT_EQ(StartAcquisition(), kSuccess);
        EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
        const unsigned long images = mode == 3 ? static_cast<unsigned long>(kinetics) : 1;
        std::vector<int32_t> data(16 * 8 * images);
        EXPECT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess);
        return Card().FramesWritten();
    }
};

TEST_F(ApiFrameTransferAccumulationTest, AccumulationReadsItsAccumulationsWhateverTheSeriesLength) {
    InitializeShippedCamera();
    for (const int kinetics : {1, 4, 8}) {
        EXPECT_EQ(FramesOf(2, kinetics), uint64_t{kAccumulations}) << "series length " << kinetics;
    }
}

// Full vertical binning has no frame-transfer readout of its own: the accumulation is taken as a
// plain one, one spectrum of the sensor's width.
TEST_F(ApiFrameTransferAccumulationTest, FullVerticalBinningAccumulationGivesOneSpectrum) {
    InitializeShippedCamera();
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    ASSERT_EQ(SetReadMode(0), kSuccess);
    ASSERT_EQ(SetFrameTransferMode(1), kSuccess);
    ASSERT_EQ(SetAcquisitionMode(2), kSuccess);
    ASSERT_EQ(SetNumberAccumulations(kAccumulations), kSuccess);
    ASSERT_EQ(SetNumberKinetics(3), kSuccess);
    ASSERT_EQ(StartAcquisition(), kSuccess);
    ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
    std::vector<int32_t> spectrum(static_cast<std::size_t>(width));
    EXPECT_EQ(GetAcquiredData(spectrum.data(), spectrum.size()), kSuccess);
    EXPECT_EQ(Card().FramesWritten(), uint64_t{kAccumulations});
}

TEST_F(ApiFrameTransferAccumulationTest, KineticSeriesReadsEveryAccumulationOfEveryImage) {
    InitializeShippedCamera();
    EXPECT_EQ(FramesOf(3, 4), uint64_t{4 * kAccumulations});
}

}  // namespace
