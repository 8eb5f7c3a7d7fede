// The device descriptor's decoder both libusb back ends use: the fields come from their
// little-endian places, and a read that ends before the device release gives none.
#include "device/UsbDeviceDescriptor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// A device descriptor as a camera sends it: USB 2.0, vendor 0x3A7E, product 12, release 0x0050.
constexpr std::array<uint8_t, OrvelUsb::kDeviceDescriptorSize> kDescriptor = {
    18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0x7E, 0x3A, 12, 0, 0x50, 0x00, 1, 2, 3, 1};

TEST(UsbDeviceDescriptor, FieldsComeFromTheirLittleEndianPlaces) {
    const auto details = OrvelUsb::DecodeDeviceDetails(kDescriptor, 18);
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->vendorId, 0x3A7E);
    EXPECT_EQ(details->productId, 12);
    EXPECT_EQ(details->release, 0x0050);
    EXPECT_EQ(details->usbVersion, 0x0200);
}

TEST(UsbDeviceDescriptor, AReadEndingBeforeTheReleaseGivesNone) {
    const struct {
        int read;
        bool decoded;
    } cases[] = {{-5, false}, {0, false}, {13, false}, {14, true}, {18, true}};
    for (const auto& readCase : cases) {
        EXPECT_EQ(OrvelUsb::DecodeDeviceDetails(kDescriptor, readCase.read).has_value(),
                  readCase.decoded)
            << readCase.read;
    }
}

}  // namespace
