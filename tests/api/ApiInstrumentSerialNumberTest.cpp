// The camera serial number that the device-only start-up reads straight from the head structure
// of sim/systems/usb-vexa-ultra.ini (product 17, of the long-structure family): InitializeDevice
// names the camera before any head data is loaded, and Initialize keeps the same number.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/ScopedWorkingDirectory.h"

namespace OrvelTest {
namespace {

constexpr int kDescribedSerial = 1701;  // usb-vexa-ultra.ini's SerialNumber

class ApiInstrumentSerialNumberTest : public InitializedUsbCameraTest {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(ShippedCamera("usb-vexa-ultra.ini"), options);
        EnumerateCameraSystems();
        WriteIni(kEmccdDetectorIni);
    }

    static int SerialNumber() {
        int number = -1;
        EXPECT_EQ(GetCameraSerialNumber(&number), kSuccess);
        return number;
    }
};

TEST_F(ApiInstrumentSerialNumberTest, DeviceOnlyStartUpReadsTheSerialFromTheHeadStructure) {
    const ScopedWorkingDirectory directory(Directory());
    ASSERT_EQ(InitializeDevice(Directory().string().c_str()), kSuccess);
    EXPECT_EQ(SerialNumber(), kDescribedSerial);

    ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
    EXPECT_EQ(SerialNumber(), kDescribedSerial);
}

}  // namespace
}  // namespace OrvelTest
