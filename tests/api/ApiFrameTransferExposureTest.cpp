// With frame transfer on, the image area goes on exposing while the store is read: an accumulation
// or a kinetic series exposes each frame for the asked time, or for the time between transfers
// when that is longer, and GetAcquisitionTimings says so. Over the C API on the lit cameras of
// stray-light.ini (PCI) and usb-lit.ini (USB), whose light falls left of the sensor's middle:
// the left half's mean rises above the dark right half's by the stray light's rate times the
// asked exposure (the reported one where the asked cannot be met) times the accumulations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/LitCameraFixtures.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/SensorLight.h"

namespace {

class StrayLightPci : public OrvelTest::ApiLitPciTest {
protected:
    const char* SystemFile() const override { return "stray-light.ini"; }
};

using LitUsb = OrvelTest::ApiLitUsbTest;

struct Timings {
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
};

template <class Camera>
class ApiFrameTransferExposureTest : public Camera {
protected:
    static constexpr int kRows = 32;
    static constexpr int kAccumulations = 2;
    static constexpr int kSeriesImages = 3;
    static constexpr int kMiddleMargin = 8;

    // How far the difference of the half means may stray from the light's rise: five standard
    // deviations of the read noise of every accumulation and the light's shot noise, averaged
    // over the half's pixels, and a count for the ADC's rounding and the clock's.
    double Tolerance(double rise, int pixelsPerHalf) const {
        const OrvelSim::SensorParameters sensor = this->Sensor();
        const double readVariance =
            kAccumulations * sensor.readNoiseCounts * sensor.readNoiseCounts;
        const double shotVariance = std::max(rise, 0.0) / sensor.electronsPerCount;
        const double deviation =
            std::sqrt((2.0 * readVariance + shotVariance) / static_cast<double>(pixelsPerHalf));
        return 5.0 * deviation + 1.0;
    }

    // Sets up a frame-transfer acquisition of `images` images of the sensor's full width in
    // acquisition mode `mode` and returns its timings.
    Timings Prepare(int mode, float exposure, int width) {
        EXPECT_EQ(SetReadMode(4), kSuccess);
        EXPECT_EQ(SetImage(1, 1, 1, width, 1, kRows), kSuccess);
        EXPECT_EQ(SetFrameTransferMode(1), kSuccess);
        // The scene's light passes only an open shutter; the camera starts with it closed.
        EXPECT_EQ(SetShutter(1, 1, 0, 0), kSuccess);
        EXPECT_EQ(SetAcquisitionMode(mode), kSuccess);
        EXPECT_EQ(SetExposureTime(exposure), kSuccess);
        EXPECT_EQ(SetNumberAccumulations(kAccumulations), kSuccess);
        EXPECT_EQ(SetNumberKinetics(kSeriesImages), kSuccess);
        EXPECT_EQ(PrepareAcquisition(), kSuccess);
        Timings timings;
        EXPECT_EQ(GetAcquisitionTimings(&timings.exposure, &timings.accumulate, &timings.kinetic),
                  kSuccess);
        return timings;
    }

    // Means of the lit and the dark half of each image, a few columns either side of the middle
    // left out.
    std::vector<OrvelTest::THalfMeans> Acquire(int images, int width) {
        EXPECT_EQ(StartAcquisition(), kSuccess);
        EXPECT_EQ(this->WaitForAcquisitionEnd(), ORVEL_IDLE);
        const auto pixels = static_cast<std::size_t>(width) * kRows;
        std::vector<int32_t> data(pixels * static_cast<std::size_t>(images));
        EXPECT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess);
        std::vector<OrvelTest::THalfMeans> means;
        for (int image = 0; image < images; ++image) {
            means.push_back(
                OrvelTest::MeansOfHalves(std::span<const int32_t>(data).subspan(
                                             static_cast<std::size_t>(image) * pixels, pixels),
                                         width, kRows, kMiddleMargin));
        }
        return means;
    }

    static int PixelsPerHalf(int width) { return (width / 2 - kMiddleMargin) * kRows; }
};

using LitCameras = ::testing::Types<StrayLightPci, LitUsb>;
TYPED_TEST_SUITE(ApiFrameTransferExposureTest, LitCameras);

TYPED_TEST(ApiFrameTransferExposureTest, EachFrameCollectsLightForTheReportedExposure) {
    this->InitializeShippedCamera();
    ASSERT_GT(OrvelTest::LitCountsPerSecond(this->Sensor(), OrvelTest::TShutter::open), 0.0);
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    struct Case {
        int mode;
        float exposure;
    };
    // An exposure of 0 cannot be met: each frame then exposes for the time between transfers.
    const Case cases[] = {{2, 0.05f}, {2, 0.2f}, {2, 0.0f}, {3, 0.05f}, {3, 0.2f}, {3, 0.0f}};
    // What a frame's cycle holds besides its exposure: the transfer, whatever the exposure.
    std::optional<float> transfer;
    for (const Case& c : cases) {
        const std::string label =
            "mode " + std::to_string(c.mode) + ", exposure " + std::to_string(c.exposure);
        const Timings timings = this->Prepare(c.mode, c.exposure, width);
        if (c.exposure > 0.0f) {
            EXPECT_NEAR(timings.exposure, c.exposure, 1e-4f) << label;
        } else {
            EXPECT_GT(timings.exposure, 0.0f) << label << ": the readout exposes the next frame";
        }
        EXPECT_GT(timings.accumulate, timings.exposure) << label;
        if (!transfer) {
            transfer = timings.accumulate - timings.exposure;
        }
        EXPECT_NEAR(timings.accumulate - timings.exposure, *transfer, 1e-4f) << label;
        EXPECT_NEAR(timings.kinetic, timings.accumulate * this->kAccumulations, 1e-4f) << label;
        const int images = c.mode == 3 ? this->kSeriesImages : 1;
        const std::vector<OrvelTest::THalfMeans> means = this->Acquire(images, width);
        const float exposure = c.exposure > 0.0f ? c.exposure : timings.exposure;
        const double rise =
            OrvelTest::LitCountsPerSecond(this->Sensor(), OrvelTest::TShutter::open) * exposure *
            this->kAccumulations;
        const double tolerance = this->Tolerance(rise, this->PixelsPerHalf(width));
        for (std::size_t image = 0; image < means.size(); ++image) {
            EXPECT_NEAR(means[image].lit - means[image].dark, rise, tolerance)
                << label << ", image " << image;
        }
    }
}

}  // namespace
