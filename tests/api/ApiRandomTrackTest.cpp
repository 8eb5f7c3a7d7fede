// Random tracks over the C API on the lit cameras. usb-lit.ini's is a USB head of an older
// engine, whose master holds the track blocks of the plain readout ("SINCIN") but frame-transfer
// tracks only in the newer generation's block ("FIHCIN"): the preparation accepts tracks only
// where the program it builds has a block to read them; otherwise the head would read whole
// frames and hand them out as tracks. pci-lit.ini's master has that block: its tracks show the
// scene's light where they lie on the sensor, whose light falls on the columns up to the middle.
// No call of the API sets tracks, so the tests write them into the slot's settings as the
// settings model keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/LitCameraFixtures.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/SensorLight.h"

namespace OrvelTest {
namespace {

constexpr uint32_t kNoTrackBlock = 20094;

class ApiRandomTrackTest : public ApiLitUsbTest {
protected:
    // Two tracks right of column 1, each binned to one row, in a kinetic series of two images
    // with frame transfer on or off.
    void SetTracks(int frameTransfer) {
        ASSERT_EQ(SetReadMode(2), kSuccess);
        TAcqData& settings = Settings();
        settings.RandomTrack.Tracks = {{101, 20, 300, 11, 1, 1}, {121, 60, 280, 41, 1, 1}};
        settings.RandomTrack.noTracks = 2;
        ASSERT_EQ(SetFrameTransferMode(frameTransfer), kSuccess);
        ASSERT_EQ(SetAcquisitionMode(3), kSuccess);
        ASSERT_EQ(SetNumberKinetics(2), kSuccess);
        ASSERT_EQ(SetExposureTime(0.01f), kSuccess);
    }
};

TEST_F(ApiRandomTrackTest, FrameTransferTracksWithoutTheirBlockAreRefused) {
    InitializeShippedCamera();
    ASSERT_EQ(Settings().miEngineVersion, 0) << "the description's head is of the older engine";
    SetTracks(1);
    EXPECT_EQ(PrepareAcquisition(), kNoTrackBlock);
    EXPECT_EQ(StartAcquisition(), kNoTrackBlock) << "nothing is acquired in their place";
    SetTracks(0);
    EXPECT_EQ(PrepareAcquisition(), kSuccess) << "the plain readout has its track block";
}

class ApiLitPciRandomTrackTest : public ApiLitPciTest {
protected:
    const char* SystemFile() const override { return "pci-lit.ini"; }

    // How far the difference of the lit and the dark pixels' means may stray from the light's
    // rise: five standard deviations of the read noise and the light's shot noise of the
    // pixels averaged, and a count for the ADC's rounding.
    double Tolerance(double rise, int litPixels, int darkPixels) const {
        const OrvelSim::SensorParameters sensor = Sensor();
        const double read = sensor.readNoiseCounts * sensor.readNoiseCounts;
        const double shot = rise / sensor.electronsPerCount;
        const double variance = (read + shot) / litPixels + read / darkPixels;
        return 5.0 * std::sqrt(variance) + 1.0;
    }
};

// Each track of a series is read at its rows and columns, `horizontal_bin` columns summed to a
// pixel, its rows summed to one line: the pixels of the columns up to the sensor's middle hold
// the scene's light of all its rows for the reported exposure, those right of it none. A master
// that read the tracks from column 1, or unbinned, would light every pixel of these tracks, or
// give lines of the wrong length; one that read a track at other rows would give it the other
// track's light (they differ in height); a head that read them as one area, or a program that
// never exposed, would show a fraction of the light. The EM gain is off, so the noise is the read
// noise and the light's. The head is of the older engine, whose programs read frame-transfer
// tracks through the binned block only: unbinned tracks are refused as on usb-lit.ini.
TEST_F(ApiLitPciRandomTrackTest, TracksReadTheirColumns) {
    InitializeShippedCamera();
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    const int middle = width / 2;  // the last lit column, counted from 1
    constexpr float kExposure = 0.03f;
    constexpr int kImages = 2;
    const double litRate = LitCountsPerSecond(Sensor(), TShutter::open);
    ASSERT_GT(litRate, 0.0);
    struct Case {
        int frameTransfer;
        int binning;
    };
    const Case cases[] = {{1, 2}, {1, 3}, {1, 4}, {0, 2}};
    for (const Case& c : cases) {
        const std::string label = std::string(c.frameTransfer == 1 ? "frame transfer" : "plain") +
                                  ", binning " + std::to_string(c.binning);
        // Two tracks of 10 and 20 rows straddling the middle, from a column far right of
        // column 1; a program reads all its tracks through the same columns.
        const std::vector<TTrackArea> tracks{{middle - 55, 29, middle + 56, 20, 10, c.binning},
                                             {middle - 55, 79, middle + 56, 60, 20, c.binning}};
        // Written past the API, the tracks are taken up when the read mode is set anew.
        ASSERT_EQ(SetReadMode(4), kSuccess);
        TAcqData& settings = Settings();
        settings.RandomTrack.Tracks = tracks;
        settings.RandomTrack.noTracks = static_cast<int32_t>(tracks.size());
        settings.CustomTrackHBin = c.binning;
        ASSERT_EQ(SetReadMode(2), kSuccess);
        ASSERT_EQ(SetFrameTransferMode(c.frameTransfer), kSuccess);
        ASSERT_EQ(SetShutter(1, 1, 0, 0), kSuccess);
        ASSERT_EQ(SetAcquisitionMode(3), kSuccess);
        ASSERT_EQ(SetNumberKinetics(kImages), kSuccess);
        ASSERT_EQ(SetExposureTime(kExposure), kSuccess);
        ASSERT_EQ(PrepareAcquisition(), kSuccess) << label;
        float exposure = 0.0f;
        float accumulate = 0.0f;
        float kinetic = 0.0f;
        ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), kSuccess);
        EXPECT_NEAR(exposure, kExposure, 1e-4f) << label;
        EXPECT_GT(accumulate, exposure) << label << ": a frame's cycle holds its readout";
        EXPECT_GE(kinetic, accumulate) << label;

        std::size_t lineLength = 0;
        for (const TTrackArea& track : tracks) {
            lineLength += static_cast<std::size_t>((track.right - track.left + 1) / c.binning);
        }
        ASSERT_EQ(StartAcquisition(), kSuccess);
        ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
        std::vector<int32_t> data(lineLength * kImages);
        ASSERT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess) << label;

        // A track's pixel k sums columns left + k * binning onwards; a pixel lit in part is
        // left out, as is one either side of the boundary for the charge a clock may smear.
        for (int image = 0; image < kImages; ++image) {
            std::size_t start = static_cast<std::size_t>(image) * lineLength;
            for (const TTrackArea& track : tracks) {
                const int rows = track.top - track.bottom + 1;
                const int pixels = (track.right - track.left + 1) / c.binning;
                double lit = 0.0;
                double dark = 0.0;
                int litPixels = 0;
                int darkPixels = 0;
                for (int k = 0; k < pixels; ++k) {
                    const int left = track.left + k * c.binning;
                    const int right = left + c.binning - 1;
                    const int32_t value = data[start + static_cast<std::size_t>(k)];
                    if (right < middle) {
                        lit += value;
                        ++litPixels;
                    } else if (left > middle + 1) {
                        dark += value;
                        ++darkPixels;
                    }
                }
                ASSERT_GT(litPixels, 0);
                ASSERT_GT(darkPixels, 0);
                const double rise = litRate * exposure * rows * c.binning;
                EXPECT_NEAR(lit / litPixels - dark / darkPixels, rise,
                            Tolerance(rise, litPixels, darkPixels))
                    << label << ", image " << image << ", track from column " << track.left;
                start += static_cast<std::size_t>(pixels);
            }
        }
    }
}

}  // namespace
}  // namespace OrvelTest
