// The USB camera device's link operations and its small head options over the simulated camera:
// details, reset and reconnection that report what the facade says, the packet size of a slow
// link, the head flag byte of USB Quell heads and the cooler option value.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "UsbCameraSimulation.h"
#include "device/DeviceUSBRequests.h"
#include "device/UsbIds.h"
#include "device/UsbResultCodes.h"

using OrvelTest::SeenRequest;

namespace {

// Result shared by the head flag and cooler option calls, both when the transfer fails and when
// the flags are asked of a head that has none.
constexpr uint32_t kSmallOperationFailed = 20049;
constexpr uint8_t kHeadFlags = 0xC7;
constexpr uint8_t kDecodeCommand = 0xC6;
constexpr uint16_t kOptionValue = 0xA0;

class UsbCameraLink : public OrvelTest::UsbCameraTest {
protected:
    // The fields start at 0xFFFF, a value none of the tests expects, so an output that the call
    // leaves untouched shows up as a mismatch.
    struct Details {
        uint16_t vendorId = 0xFFFF;
        uint16_t productId = 0xFFFF;
        uint16_t release = 0xFFFF;
        uint16_t usbVersion = 0xFFFF;
        uint32_t result = 0;
    };
    static Details ReadDetails(DeviceUSB& device) {
        Details details;
        details.result = device.GetDeviceDetails(details.vendorId, details.productId,
                                                 details.release, details.usbVersion);
        return details;
    }
};

TEST_F(UsbCameraLink, DetailsOfAnAnsweringCamera) {
    AttachProgrammedCamera(12);
    const Details details = ReadDetails(OpenDevice());
    EXPECT_EQ(details.result, kSuccess);
    EXPECT_EQ(details.vendorId, OrvelUsb::kCameraVendorId);
    EXPECT_EQ(details.productId, 12);
    EXPECT_EQ(details.release, OrvelSim::SimulatedUsbCamera::kFx2FirmwareRelease);
    // The USB version is binary-coded decimal: 0x0200 stands for USB 2.0.
    EXPECT_EQ(details.usbVersion, 0x0200);
}

// Camera 1 has no USB device; an unplugged camera no longer answers. Neither leaves the caller's
// old values in the outputs.
TEST_F(UsbCameraLink, DetailsThatCannotBeReadAreZero) {
    AttachProgrammedCamera(12);
    // One camera is attached, at index 0, so index 1 has no device behind it even though the bus
    // is not empty.
    DeviceUSB missing(Controller(), 1, OrvelUsb::TUsbDeviceKey{});
    const Details ofMissing = ReadDetails(missing);
    EXPECT_NE(ofMissing.result, kSuccess);
    EXPECT_EQ(ofMissing.vendorId, 0);
    EXPECT_EQ(ofMissing.productId, 0);
    EXPECT_EQ(ofMissing.release, 0);
    EXPECT_EQ(ofMissing.usbVersion, 0);

    DeviceUSB& device = OpenDevice();
    // Unplugged after opening, so the device object still exists when its details are asked for.
    Camera().Unplug();
    const Details ofUnplugged = ReadDetails(device);
    EXPECT_EQ(ofUnplugged.vendorId, 0);
    EXPECT_EQ(ofUnplugged.productId, 0);
}

// The libusb back ends have no reset of their own (it always succeeds); reconnecting resets the
// port and fails without a device.
TEST_F(UsbCameraLink, ReconnectReportsTheFacadesResult) {
    AttachProgrammedCamera(12);
    DeviceUSB& device = OpenDevice();
    EXPECT_EQ(device.Reset(), kSuccess);
    EXPECT_EQ(device.ReConnect(), kSuccess);

    DeviceUSB missing(Controller(), 1, OrvelUsb::TUsbDeviceKey{});
    EXPECT_EQ(missing.ReConnect(), OrvelUsb::kFailure);
}

TEST_F(UsbCameraLink, FullSpeedLinkReportsItsSmallPackets) {
    OrvelSim::UsbDeviceProfile fullSpeed = OrvelSim::UsbDeviceProfile::Camera(12);
    for (OrvelSim::UsbEndpointDescription& endpoint : fullSpeed.endpoints) {
        // 64 bytes is the largest bulk packet of a full-speed link; at high speed it is 512. The
        // profile has to be changed before it is attached to the bus.
        endpoint.maxPacketSize = 64;
    }
    Bus().Attach(fullSpeed);
    EXPECT_EQ(OpenDevice().GetMaxPacketSize(), 64u);
}

TEST_F(UsbCameraLink, HeadFlagsOfAUsbQuellHead) {
    AttachProgrammedCamera(15);
    DeviceUSB& device = OpenDevice();
    uint8_t flags = 0;
    EXPECT_EQ(device.ReadHeadFlags(flags), kSuccess);
    EXPECT_EQ(flags, 6) << "phosphor clear, TEC and front end in order";

    // Takes bit 1 out of the flags: 6 is bits 1 and 2, and 6 - 2 leaves 4.
    Head().Faults().overTemperature = true;
    EXPECT_EQ(device.ReadHeadFlags(flags), kSuccess);
    EXPECT_EQ(flags, 4) << "bit 1 clear: the TEC is over temperature";

    // Cleared first, so that the 6 after the failed read has to come from the call and not from an
    // earlier success.
    flags = 0;
    Camera().Device().FailNextControls(EPIPE);
    EXPECT_EQ(device.ReadHeadFlags(flags), kSmallOperationFailed);
    EXPECT_EQ(flags, 6) << "a failed read looks like the state without any alarm";
}

TEST_F(UsbCameraLink, HeadFlagsAreOnlyAskedOfUsbQuellHeads) {
    AttachProgrammedCamera(12);
    DeviceUSB& device = OpenDevice();
    ClearTraffic();
    uint8_t flags = 0x5A;
    EXPECT_EQ(device.ReadHeadFlags(flags), kSmallOperationFailed);
    // Unlike a failed read, which sets the flags to 6, a refusal because of the head leaves the
    // caller's value alone.
    EXPECT_EQ(flags, 0x5A);
    EXPECT_TRUE(VendorRequests().empty());
}

struct OptionCase {
    bool enable;
    float value;
    uint16_t length;      // of the request's data
    float valueReadBack;  // 26.54 - 0.649 x the byte sent
};

TEST_F(UsbCameraLink, OptionValueGoesOutTemperatureCodedAndComesBack) {
    AttachProgrammedCamera(13);
    DeviceUSB& device = OpenDevice();
    // The code is (26.54 - value) / 0.649 with the fraction dropped. For 0.0 that is 40.89, sent
    // as 40 and read back as 26.54 - 25.96 = 0.58; for -20.0 it is 71.71, sent as 71 and read back
    // as -19.539. The value read back can therefore lie up to one step of 0.649 above the one set.
    const OptionCase cases[] = {
        {true, 0.0F, 2, 0.58F},       // code 40
        {true, -20.0F, 2, -19.539F},  // code 71
        {true, 26.54F, 2, 26.54F},    // code 0
        {false, 12.0F, 1, 26.54F},    // {0}: the code byte reads 0
    };
    for (const OptionCase& optionCase : cases) {
        // Needed in each round, because reading the option back sends a request of its own that
        // would otherwise join the next comparison.
        ClearTraffic();
        EXPECT_EQ(device.SetUSBOptionValue(optionCase.enable, optionCase.value), kSuccess);
        const std::vector<SeenRequest> sent{
            {kDecodeCommand, kOptionValue, 0, optionCase.length, false, optionCase.length}};
        EXPECT_EQ(VendorRequests(), sent) << optionCase.value;

        // Both outputs start at values the call must not return, so a match shows that they were
        // written.
        bool enabled = !optionCase.enable;
        float value = -1000.0F;
        EXPECT_EQ(device.GetUSBOptionValue(enabled, value), kSuccess);
        EXPECT_EQ(enabled, optionCase.enable) << optionCase.value;
        EXPECT_FLOAT_EQ(value, optionCase.valueReadBack) << optionCase.value;
    }
}

TEST_F(UsbCameraLink, OptionValueFailuresAndHeadsWithoutTheCoolerPath) {
    AttachProgrammedCamera(13);
    DeviceUSB& device = OpenDevice();
    Camera().Device().FailNextControls(EPIPE);
    EXPECT_EQ(device.SetUSBOptionValue(true, 1.0F), kSmallOperationFailed);
    // Armed again because the failed set has used up the first injected failure.
    Camera().Device().FailNextControls(EPIPE);
    bool enabled = true;
    float value = 7.0F;
    EXPECT_EQ(device.GetUSBOptionValue(enabled, value), kSmallOperationFailed);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(value, 7.0F) << "outputs unchanged";

    ClearTraffic();
    // NaN is turned down with a code of its own, so a caller can tell an impossible value from a
    // failed transfer.
    EXPECT_EQ(device.SetUSBOptionValue(true, std::numeric_limits<float>::quiet_NaN()), 20067u);
    EXPECT_TRUE(VendorRequests().empty()) << "a value without a code is not sent";

    AttachProgrammedCamera(12);
    DeviceUSB& withoutCooler = OpenDevice();
    ClearTraffic();
    // On a head without the cooler path, success means that there was nothing to do: no request
    // goes out, and `value` keeps the 7.0 from before.
    EXPECT_EQ(withoutCooler.SetUSBOptionValue(true, 1.0F), kSuccess);
    EXPECT_EQ(withoutCooler.GetUSBOptionValue(enabled, value), kSuccess);
    EXPECT_EQ(value, 7.0F);
    EXPECT_TRUE(VendorRequests().empty());
}

}  // namespace
