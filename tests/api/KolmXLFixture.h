// The simulated USB Kolm-XL of sim/systems/usb-kolm-xl.ini (product 22, 1024 x 1024) in slot 0,
// brought up by Initialize before each test.
#pragma once

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"

namespace OrvelTest {

inline OrvelSim::CameraDescription KolmXLCamera() {
    return ShippedCamera("usb-kolm-xl.ini");
}

class ApiKolmXLTest : public InitializedUsbCameraTest {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(KolmXLCamera());
    }
};

}  // namespace OrvelTest
