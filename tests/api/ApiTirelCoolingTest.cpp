// The temperature monitor on a simulated USB Tirel head (product 7, camera type 7): two
// consecutive readings in the band make it stable, where other heads need 24.
#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "api/CoolerControl.h"
#include "api/SlotTemperatureState.h"
#include "api/TemperatureMonitor.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "util/Clock.h"

namespace {

class ApiTirelCoolingTest : public OrvelTest::ApiUsbTest {
protected:
    void SetUp() override {
        OrvelTest::ApiUsbTest::SetUp();
        const OrvelSim::CameraDescription camera =
            OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() /
                                                            "usb-tirel.ini")
                .cameras.at(0);
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        Micro& micro = PutCameraInSlot(TSlotState::initialised,
                                       [](TAcqData& settings) { settings.bVexa = 1; });
        ASSERT_EQ(micro.OpenDevice(false), 20002u);
        micro.SetEMCCDHead(true);
        ASSERT_EQ(BuildCapabilities().GetCameraType(), 7);
        gSlotTemperature[0] = {0, 25, -20, 20, 20, -20};
        gSlotTemperatureState.fill({});
        OrvelDevice::StoreShared(OrvelDevice::Words(0).temperatureStatus, uint16_t{0});
    }

    // Camera time passes: the simulated sensor follows its set point.
    static void Settle(uint32_t seconds) { OrvelUtility::SdkClock::Sleep(seconds * 1000); }

    // One monitor pass, then what GetTemperatureF answers.
    unsigned int PassAndRead() {
        MonitorTemperaturePass(0);
        float reading = 0.0f;
        return GetTemperatureF(&reading);
    }

    const OrvelTest::ScopedTimeScale mScale{20000.0};
};

TEST_F(ApiTirelCoolingTest, SecondReadingInTheBandIsStable) {
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-10), 20002u);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20037u);

    Settle(600);
    EXPECT_EQ(PassAndRead(), 20035u) << "the first reading in the band";
    GetTemperatureF(&reading);
    EXPECT_NEAR(reading, -10.0f, 1.0f);
    EXPECT_NEAR(Head().Thermal().Temperature(), -10.0, 1.0) << "the sensor itself";
    EXPECT_EQ(PassAndRead(), 20036u) << "the second";

    // A drift needs two readings in the band again.
    Head().Thermal().SetTarget(5.0);
    Settle(600);
    EXPECT_EQ(PassAndRead(), 20040u);
    Head().Thermal().SetTarget(-10.0);
    Settle(600);
    EXPECT_EQ(PassAndRead(), 20040u);
    EXPECT_EQ(PassAndRead(), 20036u);
}

}  // namespace
