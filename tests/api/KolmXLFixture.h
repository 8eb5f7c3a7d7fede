// A simulated USB Kolm-XL (sim/systems/usb-kolm-xl.ini: product 22, 1024 x 1024) in slot 0 of
// the API's tables, initialised, with its capability record and its settings sized to the
// sensor; and a helper that sizes a settings record's detector and image area.
#pragma once

#include "api/ApiFixture.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/SourceTree.h"

namespace OrvelTest {

// The detector size and, as a new record holds it, the whole image unbinned.
inline void SizeDetector(TAcqData& settings, int32_t width, int32_t height) {
    settings.no_horizontal_pixels = width;
    settings.no_vertical_pixels = height;
    settings.FullImageHEnd = width;
    settings.FullImageVEnd = height;
}

inline OrvelSim::CameraDescription KolmXLCamera() {
    return OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / "usb-kolm-xl.ini")
        .cameras.at(0);
}

class ApiKolmXLTest : public ApiUsbTest {
protected:
    void SetUp() override {
        ApiUsbTest::SetUp();
        const OrvelSim::CameraDescription camera = KolmXLCamera();
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        PutCameraInSlot(TSlotState::initialised, [&camera](TAcqData& settings) {
            SizeDetector(settings, camera.sensor.width, camera.sensor.height);
        });
        BuildCapabilities();
    }

    TAcqData& Settings() { return *gSlotAcqData[0]; }
    Micro& TheSlotMicro() { return *gSlotMicro[0]; }
};

}  // namespace OrvelTest
