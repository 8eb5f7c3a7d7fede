// The shipped product-17 (Vexa Ultra family) USB cameras after a real Initialize: their host sets
// the temperature through the head's 16-bit converters, so CoolerON must reach them, each target
// must settle where the host asked, and CoolerOFF (set point code 0) must let the sensor warm
// back to the room. The serial number the SDK reports comes from the version text of their head
// data, which the simulator fills from the description's SerialNumber.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ResultCodes.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "util/Clock.h"

namespace OrvelTest {
namespace {

constexpr unsigned int kTemperatureOff = 20034;
// Twenty time constants of the simulated cooler: the sensor sits on its set point (or the room).
constexpr uint32_t kSettleMilliseconds = 1'200'000;
// The converters resolve a hundredth of a degree; the reading adds its noise of 0.03 degree.
constexpr float kWithin = 0.2f;
constexpr float kAmbient = 20.0f;

struct ShippedVexaUltra {
    const char* file;
    int serial;  // the description's SerialNumber
};

std::ostream& operator<<(std::ostream& out, const ShippedVexaUltra& shipped) {
    return out << shipped.file;
}

class ApiVexaUltraCoolingTest : public InitializedUsbCameraTest,
                                public ::testing::WithParamInterface<ShippedVexaUltra> {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(
            OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / GetParam().file)
                .cameras.at(0));
        mScale.emplace(20000.0);
    }
    void TearDown() override {
        mScale.reset();
        InitializedUsbCameraTest::TearDown();
    }

    static float Reading() {
        float reading = 0.0f;
        GetTemperatureF(&reading);
        return reading;
    }

private:
    std::optional<ScopedTimeScale> mScale;
};

TEST_P(ApiVexaUltraCoolingTest, EveryTargetSettlesAndCoolerOffWarmsBackToTheRoom) {
    ASSERT_EQ(CoolerON(), kSuccess);
    for (const int target : {-20, -60, -65, -80, -100}) {
        ASSERT_EQ(SetTemperature(target), kSuccess) << target;
        OrvelUtility::SdkClock::Sleep(kSettleMilliseconds);
        EXPECT_NEAR(Reading(), static_cast<float>(target), kWithin) << "target " << target;
    }

    ASSERT_EQ(CoolerOFF(), kSuccess);
    OrvelUtility::SdkClock::Sleep(kSettleMilliseconds);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), kTemperatureOff);
    EXPECT_NEAR(reading, kAmbient, kWithin) << "the cooler kept cooling";
}

TEST_P(ApiVexaUltraCoolingTest, SerialNumberComesFromTheHeadData) {
    int serial = -1;
    ASSERT_EQ(GetCameraSerialNumber(&serial), kSuccess);
    EXPECT_EQ(serial, GetParam().serial);
}

// With cooler mode 0 the shut-down switches the head's own cooler register off, a write CoolerOFF
// leaves to it on these heads: bit 0, the cooler's run bit, clear.
TEST_P(ApiVexaUltraCoolingTest, ShutDownSwitchesTheCoolerRegisterOff) {
    ASSERT_EQ(SetCoolerMode(0), kSuccess);
    Head().Thermal().SetCoolerOn(true);
    Head().Bus().Log().Clear();
    ShutDownShippedCamera();
    std::vector<std::vector<uint8_t>> coolerWrites;
    for (const std::vector<uint8_t>& bytes : WritesTo(Traffic(), 112)) {
        if (!bytes.empty() && bytes[0] == 176) {
            coolerWrites.push_back(bytes);
        }
    }
    EXPECT_EQ(coolerWrites, (std::vector<std::vector<uint8_t>>{{176, 0}}));
    EXPECT_FALSE(Head().Thermal().IsCoolerOn());
}

INSTANTIATE_TEST_SUITE_P(Shipped, ApiVexaUltraCoolingTest,
                         ::testing::Values(ShippedVexaUltra{"usb-type21-1l.ini", 8802},
                                           ShippedVexaUltra{"usb-type21-88.ini", 8803},
                                           ShippedVexaUltra{"usb-vexa-ultra.ini", 1701}));

}  // namespace
}  // namespace OrvelTest
