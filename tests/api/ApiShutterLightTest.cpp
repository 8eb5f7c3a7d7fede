// The shutter a program sets decides what light reaches the sensor: over the C API on the lit
// cameras of pci-lit.ini (PCI) and usb-lit.ini (USB) and on both of two-cameras-lit.ini, whose
// scene falls left of the sensor's middle, a closed shutter leaves bias and dark charge only and
// an open or automatic one lets the scene's light in; stray-light.ini's leak passes a closed
// shutter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/LitCameraFixtures.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/SensorLight.h"

namespace {

using LitPci = OrvelTest::ApiLitPciTest;

class LeakingPci : public OrvelTest::ApiLitPciTest {
protected:
    const char* SystemFile() const override { return "stray-light.ini"; }
};

using LitUsb = OrvelTest::ApiLitUsbTest;

// The PCI camera (system 1) and the USB camera (system 0) of two-cameras-lit.ini.
class TwoCamerasLitPci : public OrvelTest::ApiLitPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::ShippedCamera("two-cameras-lit.ini", 1);
    }
};

class TwoCamerasLitUsb : public OrvelTest::ApiLitUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        return OrvelTest::ShippedCamera("two-cameras-lit.ini", 0);
    }
};

template <class Camera>
class ApiShutterLightTest : public Camera {
protected:
    static constexpr int kRows = 16;
    static constexpr int kMiddleMargin = 8;
    static constexpr float kExposure = 0.02f;

    // Mean of the lit half of one image taken with the shutter as set, a few columns short of the
    // middle.
    double LitMean(int width) {
        EXPECT_EQ(SetReadMode(4), kSuccess);
        EXPECT_EQ(SetImage(1, 1, 1, width, 1, kRows), kSuccess);
        EXPECT_EQ(SetAcquisitionMode(1), kSuccess);
        EXPECT_EQ(SetExposureTime(kExposure), kSuccess);
        EXPECT_EQ(StartAcquisition(), kSuccess);
        EXPECT_EQ(this->WaitForAcquisitionEnd(), ORVEL_IDLE);
        std::vector<int32_t> data(static_cast<std::size_t>(width) * kRows);
        EXPECT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess);
        return OrvelTest::MeansOfHalves(data, width, kRows, kMiddleMargin).lit;
    }

    // Counts the leak adds to a lit pixel, and the scene besides while the shutter is open.
    double Counts(double electronsPerSecond) const {
        return electronsPerSecond * kExposure / this->Sensor().electronsPerCount;
    }
    // Five standard deviations of a lit mean over `width` columns, and a count for rounding.
    double Tolerance(double counts, int width) const {
        const OrvelSim::SensorParameters sensor = this->Sensor();
        const double variance =
            sensor.readNoiseCounts * sensor.readNoiseCounts + counts / sensor.electronsPerCount;
        return 5.0 * std::sqrt(variance / ((width / 2 - kMiddleMargin) * kRows)) + 1.0;
    }
};

using LitCameras = ::testing::Types<LitPci, LitUsb, LeakingPci, TwoCamerasLitPci, TwoCamerasLitUsb>;
TYPED_TEST_SUITE(ApiShutterLightTest, LitCameras);

TYPED_TEST(ApiShutterLightTest, ClosedShutterStopsTheSceneButNotTheLeak) {
    this->InitializeShippedCamera();
    const OrvelSim::SensorParameters sensor = this->Sensor();
    ASSERT_GT(sensor.sceneLightElectronsPerSecond + sensor.strayLightElectronsPerSecond, 0.0);
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    const double leak = this->Counts(sensor.strayLightElectronsPerSecond);
    const double scene = this->Counts(sensor.sceneLightElectronsPerSecond);
    struct Case {
        const char* name;
        int mode;  // SetShutter's: 0 automatic, 1 open, 2 closed
        bool open;
    };
    // Closed between open settings, so that each setting shows against the one before.
    const Case cases[] = {{"automatic", 0, true},
                          {"closed", 2, false},
                          {"open", 1, true},
                          {"closed again", 2, false},
                          {"automatic again", 0, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(SetShutter(1, c.mode, 0, 0), kSuccess) << c.name;
        const double expected = sensor.biasCounts + leak + (c.open ? scene : 0.0);
        EXPECT_NEAR(this->LitMean(width), expected,
                    this->Tolerance(expected - sensor.biasCounts, width))
            << c.name;
    }
}

}  // namespace
