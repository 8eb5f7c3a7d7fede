// A shipped simulated USB head (sim/systems/<file>) in slot 0 of the API's tables, brought up as
// an application brings it up: attached, programmed, enumerated and Initialize'd over an EMCCD
// detector.ini, so its settings, gain map, count conversion and capability record are the ones
// Initialize derives from the head's own structure EEPROM.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"

namespace OrvelTest {

class ApiLoadedUsbHeadTest : public ApiShippedUsbTest {
protected:
    void LoadShippedHead(const char* file) {
        mFile = file;
        InitializeShippedCamera();
    }

    // The horizontal speeds the API lists for `channel` and `amplifier`, in index order.
    std::vector<float> Speeds(int channel, int amplifier) {
        int count = 0;
        EXPECT_EQ(GetNumberHSSpeeds(channel, amplifier, &count), 20002u);
        std::vector<float> speeds;
        for (int index = 0; index < count; ++index) {
            float speed = -1.0f;
            EXPECT_EQ(GetHSSpeed(channel, amplifier, index, &speed), 20002u);
            speeds.push_back(speed);
        }
        return speeds;
    }

private:
    OrvelSim::CameraDescription UsbCamera() const override { return ShippedCamera(mFile.c_str()); }

    std::string mFile = "usb-emccd.ini";
};

}  // namespace OrvelTest
