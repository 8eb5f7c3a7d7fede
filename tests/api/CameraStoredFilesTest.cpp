// Configuration files kept in the camera, reached as an application reaches them: the simulated
// Vexa Ultra of sim/systems/usb-vexa-ultra-stored-pattern.ini keeps its channels' pattern file
// in its own EEPROM, and neither the disk nor the configuration archive holds that file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

class CameraStoredFilesTest : public InitializedUsbCameraTest {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(ShippedCamera("usb-vexa-ultra-stored-pattern.ini"));
    }
};

TEST_F(CameraStoredFilesTest, InitializeTakesTheChannelSpeedsFromThePatternFileTheCameraKeeps) {
    const TAcqData& settings = *gSlotAcqData[0];
    ASSERT_EQ(settings.mNumChannels, 1);
    EXPECT_EQ(std::filesystem::path(settings.mADChannel[0].mPatternFileName).filename(),
              "STOC97_2N.txt");
    EXPECT_FALSE(std::filesystem::exists(settings.mADChannel[0].mPatternFileName));
    // The speed section of the stored file, as usb-vexa-ultra.ini's archived copy gives it.
    EXPECT_EQ(settings.number_readout_speeds, 5);
    EXPECT_EQ(std::vector<float>(settings.mAllowedEMSpeeds, settings.mAllowedEMSpeeds + 4),
              (std::vector<float>{10.0f, 5.0f, 1.0f, 0.0f}));
    int depth = 0;
    EXPECT_EQ(GetBitDepth(0, &depth), kSuccess);
    EXPECT_EQ(depth, 16) << "the stored file's Digitization line";
}

TEST_F(CameraStoredFilesTest, ReadoutPatternIsBuiltFromTheStoredChannelPatterns) {
    ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(1, 1, 1, 32, 1, 8), kSuccess);
    ASSERT_EQ(SetExposureTime(0.001f), kSuccess);
    EXPECT_EQ(PrepareAcquisition(), kSuccess);
    ASSERT_EQ(StartAcquisition(), kSuccess);
    ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
    std::vector<int32_t> image(32 * 8, -1);
    EXPECT_EQ(GetAcquiredData(image.data(), image.size()), kSuccess);
    EXPECT_NE(image.front(), -1);
}

}  // namespace
}  // namespace OrvelTest
