// The process's USB device source over the USB device facade and the simulated bus, as the camera
// enumerator counts it.
#include "device/USBDeviceSource.h"

#include <gtest/gtest.h>

#include <vector>

#include "UsbSimulation.h"
#include "device/USBCameraEnumerator.h"
#include "device/UsbIds.h"
#include "sim/usb/UsbDeviceProfile.h"

using OrvelSim::UsbDeviceProfile;

namespace {

// Devices attached to the simulated bus reach the source through the facade, and the enumerator
// counts what the source lists. Nothing is cached on the way, so a detach shows in the next count
// without a rescan call.
class DefaultUSBDeviceSource : public OrvelTest::UsbBusTest {};

TEST_F(DefaultUSBDeviceSource, ListsTheDevicesTheFacadeSupportsFreshEachTime) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    Bus().Attach(UsbDeviceProfile::Other(0x1234, 5));
    // An FX2 without firmware counts as a camera, since it becomes one once programmed.
    const auto controller = Bus().Attach(UsbDeviceProfile::UnprogrammedFx2());
    const auto source = CreateDefaultUSBDeviceSource();

    const std::vector<TAttachedUSBDevice> devices = source->ListAttachedDevices();
    ASSERT_EQ(devices.size(), 2u) << "devices of other vendors are not the facade's";
    EXPECT_EQ(devices[0].mProductId, 12);
    EXPECT_EQ(devices[1].mProductId, OrvelUsb::kUnprogrammedFx2ProductId);
    // Shares the source already listed from above, so its count of 2 matches that list.
    const TUSBCameraEnumerator enumerator(source);
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 2u);

    Bus().Detach(*controller);
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 1u);
    EXPECT_EQ(TUSBCameraEnumerator::GetInstance().GetNumberOfCameras(), 1u)
        << "the process's enumerator uses this source";
}

}  // namespace
