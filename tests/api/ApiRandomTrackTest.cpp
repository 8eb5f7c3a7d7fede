// Random tracks over the C API on usb-lit.ini's camera: a USB head of an older engine, whose
// master holds the track blocks of the plain readout ("SINCIN") but frame-transfer tracks only
// in the newer generation's block ("FIHCIN"). The preparation accepts tracks only where the
// program it builds has a block to read them; otherwise the head would read whole frames and
// hand them out as tracks. No call of the API sets tracks, so the test writes them into the
// slot's settings as the settings model keeps them.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/LitCameraFixtures.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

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

}  // namespace
}  // namespace OrvelTest
