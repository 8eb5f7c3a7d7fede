// Fixtures of the shipped descriptions whose sensors take light, for tests that predict their
// images' levels from the description.
#pragma once

#include "api/ShippedCameraFixture.h"

namespace OrvelTest {

// pci-lit.ini's camera, which looks at a scene, or another shipped PCI description whose sensor
// takes light (a test names it), with the description and sensor its light figures come from.
class ApiLitPciTest : public ApiShippedPciTest {
protected:
    const char* SystemFile() const override { return "pci-lit.ini"; }
    OrvelSim::CameraDescription Description() const { return Camera(); }
    OrvelSim::SensorParameters Sensor() const { return Camera().sensor; }
};

// usb-lit.ini's camera, which looks at a scene.
class ApiLitUsbTest : public ApiShippedUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override { return ShippedCamera("usb-lit.ini"); }
    OrvelSim::CameraDescription Description() const { return UsbCamera(); }
    OrvelSim::SensorParameters Sensor() const { return UsbCamera().sensor; }
};

}  // namespace OrvelTest
