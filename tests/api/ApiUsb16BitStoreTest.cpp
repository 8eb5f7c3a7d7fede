// The 16-bit store over the C API after a real Initialize: usb-emccd.ini's camera, whose channels
// deliver 16-bit pixels, keeps the raw frames of a single-frame image in 16-bit pixels and hands
// back the camera's values; sums and converted counts stay in 32 bits, and so does every image of
// the PCI camera. The scene tells the values apart: stray light falls on the columns left of the
// sensor's middle (256 of 512) only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/AcqMem.h"
#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "settings/CountConvert.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

constexpr int32_t kStore32Bit = 1;
constexpr int32_t kStore16Bit = 2;
// 64 x 8 pixels across the lit edge: columns 225 to 256 are lit.
constexpr int kLeft = 225;
constexpr int kRight = 288;
constexpr int kTop = 8;
constexpr int kWidth = kRight - kLeft + 1;
constexpr int kPixels = kWidth * kTop;
constexpr int kLastLitColumn = 256;
// 10000 electrons a pixel in the exposure: 1000 counts over the bias, two frames of it still far
// below the 16-bit range.
constexpr double kStrayElectronsPerSecond = 1e6;
constexpr float kExposureSeconds = 0.01f;
constexpr int32_t kLitMarginCounts = 300;

TAcqMem& StoreOfSlot() {
    return *gSlotMicro[0]->GetAcqMem();
}

class ApiUsb16BitStoreTest : public InitializedUsbCameraTest {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        OrvelSim::CameraDescription camera = ShippedCamera("usb-emccd.ini");
        camera.sensor.strayLightElectronsPerSecond = kStrayElectronsPerSecond;
        mBias = static_cast<int32_t>(camera.sensor.biasCounts);
        InitializeUsbCamera(camera);
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetExposureTime(kExposureSeconds), kSuccess);
        ASSERT_EQ(SetImage(1, 1, kLeft, kRight, 1, kTop), kSuccess);
    }

    // Counts of one pixel of `frames` summed frames: lit ones far above their bias, dark ones
    // near it.
    void ExpectTheScene(const std::vector<int32_t>& image, int32_t frames) {
        int wrong = 0;
        for (int k = 0; k < kPixels; ++k) {
            const bool lit = kLeft + k % kWidth <= kLastLitColumn;
            const int32_t value = image[static_cast<std::size_t>(k)];
            const bool looksLit = value > frames * mBias + kLitMarginCounts;
            if ((lit != looksLit || value <= 0) && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << k << " reads " << value
                              << (lit ? ", expected light" : ", expected dark");
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    int32_t mBias = 0;
};

// The acquisition memory's pixel width follows what the frames hold; either way GetAcquiredData
// brings the camera's counts of every image.
TEST_F(ApiUsb16BitStoreTest, SingleFrameImagesAreKeptIn16BitsAndSumsIn32) {
    EXPECT_TRUE(gSlotMicro[0]->Uses16BitTransfer());
    struct Case {
        const char* what;
        int mode;
        int accumulations;
        int images;
        int32_t storeType;
    };
    const Case cases[] = {
        {"single scan", 1, 1, 1, kStore16Bit},
        {"kinetic series of single frames", 3, 1, 2, kStore16Bit},
        {"accumulation of two frames", 2, 2, 1, kStore32Bit},
        {"kinetic series of two-frame sums", 3, 2, 2, kStore32Bit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetAcquisitionMode(c.mode), kSuccess);
        ASSERT_EQ(SetNumberAccumulations(c.accumulations), kSuccess);
        if (c.mode == 3) {
            ASSERT_EQ(SetNumberKinetics(c.images), kSuccess);
        }
        std::vector<int32_t> data(static_cast<std::size_t>(c.images * kPixels), -1);
        ASSERT_EQ(StartAcquisition(), kSuccess);
        ASSERT_EQ(WaitForAcquisitionEnd(), ORVEL_IDLE);
        EXPECT_EQ(StoreOfSlot().GetStoreType(), c.storeType);
        ASSERT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess);
        for (int image = 0; image < c.images; ++image) {
            SCOPED_TRACE(::testing::Message() << "image " << image);
            ExpectTheScene(std::vector<int32_t>(data.begin() + image * kPixels,
                                                data.begin() + (image + 1) * kPixels),
                           c.accumulations);
        }
    }
}

// Converted counts need not fit 16 bits.
TEST_F(ApiUsb16BitStoreTest, CountConversionKeepsThe32BitStore) {
    ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    ASSERT_TRUE(gSlotMicro[0]->GetAcquisitionPlan().store16Bit);

    // As a setter leaves the slot: its settings changed and the head to be prepared again.
    ASSERT_TRUE(gSlotAcqData[0]->GetCountConvert()->SetMode(1));
    gSlotSettingsChanged[0].store(1);
    gSlotMicro[0]->SetAcquisitionPrepared(false);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    EXPECT_FALSE(gSlotMicro[0]->GetAcquisitionPlan().store16Bit);
}

// Images of 2 bytes a pixel: 1 MiB of device memory holds 1024 of the 512-pixel images.
TEST_F(ApiUsb16BitStoreTest, DeviceMemoryCountsImagesOfTwoBytesAPixel) {
    gSlotMicro[0]->SetDMASize(1048576.0);
    ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    EXPECT_EQ(gSlotMicro[0]->GetBufferImages(), 1024u);
}

// Only channels of at most 16 bits are transferred in 16 bits; channels the head does not have
// do not count.
TEST_F(ApiUsb16BitStoreTest, TransferWidthFollowsTheChannelsBitDepths) {
    TAcqData& settings = *gSlotAcqData[0];
    const int32_t channels = settings.mNumChannels;
    ASSERT_GE(channels, 1);
    ASSERT_LT(channels, TAcqData::kChannels);
    struct Case {
        const char* what;
        int32_t channel;
        int32_t bitDepth;
        bool sixteenBit;
    };
    const Case cases[] = {
        {"16 bits", 0, 16, true},
        {"an 18-bit channel", channels - 1, 18, false},
        {"an 18-bit record past the head's channels", channels, 18, true},
    };
    for (const Case& c : cases) {
        int32_t& bitDepth = settings.mADChannel[c.channel].mBitDepth;
        const int32_t derived = bitDepth;
        bitDepth = c.bitDepth;
        gSlotMicro[0]->InitialiseTransferWidth(settings);
        bitDepth = derived;
        EXPECT_EQ(gSlotMicro[0]->Uses16BitTransfer(), c.sixteenBit) << c.what;
    }
}

// The PCI camera delivers 32-bit pixels: its single scan is kept in 32 bits, its device memory
// counted at 4 bytes a pixel, and the head told the image's whole pixel count.
TEST_F(InitializedDefaultCameraTest, PciSingleScanKeepsThe32BitStore) {
    EXPECT_FALSE(gSlotMicro[0]->Uses16BitTransfer());
    gSlotMicro[0]->SetDMASize(1048576.0);
    ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(1, 1, 1, 64, 1, 8), kSuccess);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    EXPECT_EQ(StoreOfSlot().GetStoreType(), kStore32Bit);
    EXPECT_EQ(gSlotMicro[0]->GetBufferImages(), 512u);
    EXPECT_EQ(Head().Commands().Records().acquisition.value().TransferPixels(), 512u);
}

}  // namespace
}  // namespace OrvelTest
