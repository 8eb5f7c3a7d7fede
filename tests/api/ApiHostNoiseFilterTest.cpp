// The host's spurious-noise filter over a simulated PCI camera brought up by Initialize: a spike
// the camera adds to an image is removed before GetAcquiredData returns it, also in a single
// scan taken after an accumulation left its count of accumulations in the settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "settings/NoiseFilter.h"
#include "support/ResultCodes.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;
constexpr std::size_t kSpikePixel = 5 * kWidth + 10;
constexpr uint32_t kSpikeCounts = 10000;

class ApiHostNoiseFilterTest : public OrvelTest::InitializedDefaultCameraTest {
protected:
    void SetUp() override {
        OrvelTest::InitializedDefaultCameraTest::SetUp();
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetImage(1, 1, 1, kWidth, 1, kHeight), kSuccess);
        ASSERT_EQ(SetExposureTime(0.001f), kSuccess);
    }

    // The image of an acquisition in which every frame carries the spike.
    std::vector<int32_t> AcquireWithSpike() {
        Head().SetFrameSpike({1, 2, 3}, kSpikePixel, kSpikeCounts);
        std::vector<int32_t> image(static_cast<std::size_t>(kWidth * kHeight), -1);
        EXPECT_EQ(StartAcquisition(), kSuccess);
        EXPECT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
        EXPECT_EQ(GetAcquiredData(image.data(), image.size()), kSuccess);
        return image;
    }

    // How far the spike's pixel stands above its left neighbour.
    static int32_t Excess(const std::vector<int32_t>& image) {
        return image[kSpikePixel] - image[kSpikePixel - 1];
    }
};

TEST_F(ApiHostNoiseFilterTest, SingleScanAfterAnAccumulationIsFiltered) {
    // The camera leaves filtering to the host; no call of the API chooses the mode.
    TNoiseFilter* const filter = gSlotAcqData[0]->GetNoiseFilter();
    ASSERT_NE(filter, nullptr) << "Initialize installs the camera's noise filter";
    ASSERT_TRUE(filter->SetMode(TNoiseFilter::kModeMedian));

    ASSERT_EQ(SetAcquisitionMode(2), kSuccess);
    ASSERT_EQ(SetNumberAccumulations(3), kSuccess);
    const std::vector<int32_t> accumulated = AcquireWithSpike();
    EXPECT_LT(std::abs(Excess(accumulated)), 2000) << "the summed image is filtered";

    ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
    const std::vector<int32_t> single = AcquireWithSpike();
    EXPECT_LT(std::abs(Excess(single)), 2000) << "the single scan is filtered as well";

    // Without the filter the camera's spike is there.
    ASSERT_TRUE(filter->SetMode(TNoiseFilter::kModeNone));
    EXPECT_GT(Excess(AcquireWithSpike()), 9000);
}

}  // namespace
