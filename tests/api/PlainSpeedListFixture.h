// default.ini's head behind a classic PCI card, brought up by Initialize: outside the sequencer
// family, so its one AD channel's speed list is detector.ini's shift times in microseconds per
// pixel, kept because the controller's own list is not shorter.
#pragma once

#include <string>

#include "api/ShippedCameraFixture.h"
#include "support/EmccdDetectorIni.h"

namespace OrvelTest {

// Shift times 16, 2, 4 and -8 us (speeds 0.0625, 0.5, 0.25 MHz and an entry that is no rate),
// 16 us selected.
class ApiPlainSpeedListTest : public ApiShippedPciTest {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeShippedCamera();
    }
    OrvelSim::CameraDescription Camera() const override {
        return OnClassicCard(ShippedCamera("default.ini"));
    }
    std::string DetectorIni() const override {
        return EmccdDetectorIniWith(
            "DataHShiftSpeed=16,16,2,4,-8\n[System]\nController=CC\n[CC]\nReadOutSpeeds=1,1,1,1\n");
    }
};

}  // namespace OrvelTest
