// The frames of a USB acquisition: their layout on the wire and transfer sizes, and the pixel
// conversion into ring slots (byte order, widths, photon counting, adding with wrap-around).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/USBFrameConversion.h"
#include "device/USBFrameLayout.h"

namespace {

// Two stages of a frame's path are checked with worked numbers. The layout gives the bytes of one
// frame and of a whole transfer, which is rounded up to a multiple of 512. The conversion then
// turns the frame's pixels into a ring slot whose size comes from SlotBytes, either overwriting
// the slot or adding to it.
struct LayoutCase {
    TUSBFrameLayout layout;
    uint32_t framesPerTransfer;
    uint64_t frameBytes;
    uint64_t transferBytes;
};

TEST(USBFrameLayout, FramesAndTransfersHaveTheCamerasSizes) {
    // In the second row 999 pixels gain one for padding, so 1000 * 2 + 8 = 2008 bytes; three
    // frames make 6024, rounded up to 6144. In the fourth row the flag is false, so neither the
    // padding nor the block of 40 is added. The last row is exactly 512 and stays so.
    const LayoutCase cases[] = {
        {{1000, 2, false, 0}, 3, 2000, 6144},
        {{999, 2, true, 9}, 3, 2008, 6144},  // padding pixel, block of 8
        {{1001, 2, true, 40}, 1, 2044, 2048},
        {{1001, 2, false, 40}, 1, 2002, 2048},
        {{1001, 4, true, 40}, 2, 4044, 8192},  // no padding pixel for 32-bit pixels
        {{256, 2, false, 0}, 1, 512, 512},
    };
    for (const LayoutCase& layoutCase : cases) {
        EXPECT_EQ(layoutCase.layout.FrameBytes(), layoutCase.frameBytes)
            << layoutCase.layout.pixels;
        EXPECT_EQ(layoutCase.layout.TransferBytes(layoutCase.framesPerTransfer),
                  layoutCase.transferBytes)
            << layoutCase.layout.pixels;
    }
    EXPECT_EQ((TUSBFrameLayout{999, 2, true, 9}.TransferBytes(3)), 6144u);
    EXPECT_FALSE((TUSBFrameLayout{0, 2, false, 0}.IsValid()));
    EXPECT_FALSE((TUSBFrameLayout{10, 3, false, 0}.IsValid()));
    // About 2^34 bytes per frame times 2^32 frames would need 66 bits, so the result is held at
    // 2^62.
    EXPECT_EQ((TUSBFrameLayout{UINT32_MAX, 4, true, 96}.TransferBytes(UINT32_MAX)),
              uint64_t{1} << 62)
        << "sizes no buffer holds saturate instead of wrapping";
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// The slot size must be a multiple of the pixel size, because the whole slot is copied.
template <class Pixel>
std::vector<Pixel> SlotPixels(const std::vector<uint8_t>& slot) {
    std::vector<Pixel> pixels(slot.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), slot.data(), slot.size());
    return pixels;
}

TEST(USBPixelConversion, ByteOrderOfSixteenAndThirtyTwoBitPixels) {
    const std::vector<uint8_t> frame{0x01, 0x02, 0x03, 0x04};
    TUSBPixelConversion conversion;
    conversion.bytesPerPixel = 4;
    std::vector<uint8_t> slot(conversion.SlotBytes(1));
    conversion.Convert(frame, 1, slot, false);
    EXPECT_EQ(SlotPixels<uint32_t>(slot)[0], 0x01020304u) << "first byte most significant";
    conversion.nativeOrder = true;
    conversion.Convert(frame, 1, slot, false);
    // The expected value assumes a little-endian host, where native order makes the first byte the
    // least significant.
    EXPECT_EQ(SlotPixels<uint32_t>(slot)[0], 0x04030201u);

    conversion.bytesPerPixel = 2;
    conversion.nativeOrder = false;
    conversion.ringPixelType = TUSBPixelConversion::kRing32Bit;
    // The slot is sized again after each change of settings: two pixels take 8 bytes in a 32-bit
    // ring and 4 in a 16-bit one.
    slot.assign(conversion.SlotBytes(2), 0);
    conversion.Convert(frame, 2, slot, false);
    EXPECT_EQ(SlotPixels<uint32_t>(slot), (std::vector<uint32_t>{0x0102, 0x0304}));

    conversion.ringPixelType = TUSBPixelConversion::kRing16Bit;
    conversion.nativeOrder = true;
    slot.assign(conversion.SlotBytes(2), 0);
    conversion.Convert(frame, 2, slot, false);
    EXPECT_EQ(SlotPixels<uint16_t>(slot), (std::vector<uint16_t>{0x0201, 0x0403}));
}

TEST(USBPixelConversion, LaterFramesOfAnImageAddWithTheSlotsWrapAround) {
    TUSBPixelConversion conversion;
    conversion.nativeOrder = true;
    conversion.ringPixelType = TUSBPixelConversion::kRing16Bit;
    const std::vector<uint8_t> frame{0xFF, 0xFF, 0x02, 0x00};
    std::vector<uint8_t> slot(conversion.SlotBytes(2));
    conversion.Convert(frame, 2, slot, false);
    // The final argument selects adding. 0xFFFF + 0xFFFF is 0x1FFFE, of which 16 bits keep 0xFFFE;
    // the carry does not reach the next pixel, which is 2 + 2 = 4.
    conversion.Convert(frame, 2, slot, true);
    EXPECT_EQ(SlotPixels<uint16_t>(slot), (std::vector<uint16_t>{0xFFFE, 4}));
}

TEST(USBPixelConversion, PhotonCountingCountsValuesInsideTheThresholds) {
    TUSBPixelConversion conversion;
    conversion.nativeOrder = true;
    conversion.photonCountingMode = 1;
    conversion.photonCountingLow = 1000;
    conversion.photonCountingHigh = 65535;
    const std::vector<uint8_t> frame{0xE7, 0x03, 0xE8, 0x03, 0xFF, 0xFF};  // 999, 1000, 65535
    std::vector<uint8_t> slot(conversion.SlotBytes(3));
    conversion.Convert(frame, 3, slot, false);
    conversion.Convert(frame, 3, slot, true);
    // 999 lies below the range, while 1000 and 65535 count because both limits are included. Two
    // passes add one each, giving 2.
    EXPECT_EQ(SlotPixels<uint32_t>(slot), (std::vector<uint32_t>{0, 2, 2}));
}

// Slots of 16-bit pixels take an even pixel count; a ring of another pixel type takes nothing.
TEST(USBPixelConversion, SlotSizesFollowTheRingsPixelType) {
    TUSBPixelConversion conversion;
    conversion.ringPixelType = TUSBPixelConversion::kRing16Bit;
    // 1001 pixels are rounded up to 1002, so the slot takes 2004 bytes.
    EXPECT_EQ(conversion.SlotBytes(1001), 2004u);
    conversion.bytesPerPixel = 4;
    EXPECT_EQ(conversion.SlotBytes(1001), 4004u) << "32-bit pixels whatever the ring holds";
    conversion.bytesPerPixel = 2;
    conversion.ringPixelType = 7;
    EXPECT_EQ(conversion.SlotBytes(1001), 0u);
    std::vector<uint8_t> slot(8, 0x55);
    conversion.Convert(std::vector<uint8_t>(8, 1), 4, slot, false);
    EXPECT_EQ(slot, std::vector<uint8_t>(8, 0x55));
    conversion.ringPixelType = TUSBPixelConversion::kRing32Bit;
    // Four pixels need 16 bytes in a 32-bit ring and the slot has 8, so nothing is written, not
    // even the part that would fit.
    conversion.Convert(std::vector<uint8_t>(8, 1), 4, slot, false);
    EXPECT_EQ(slot, std::vector<uint8_t>(8, 0x55)) << "a slot too small is left alone";
}

}  // namespace
