// The simulated USB Kolm-XL of sim/systems/usb-kolm-xl.ini (product 22, 1024 x 1024) in slot 0,
// brought up by Initialize before each test; and a helper that sizes a settings record's detector
// and image area.
#pragma once

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"

namespace OrvelTest {

// The detector size and, as a new record holds it, the whole image unbinned.
inline void SizeDetector(TAcqData& settings, int32_t width, int32_t height) {
    settings.no_horizontal_pixels = width;
    settings.no_vertical_pixels = height;
    settings.FullImageHEnd = width;
    settings.FullImageVEnd = height;
}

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
