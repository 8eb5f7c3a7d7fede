// Cooling the shipped cameras whose head regulates through the 8-bit temperature controller,
// after a real Initialize: the host writes its set point a few counts above the sensor code of the
// target, and the head must take them off again, so the sensor settles (and reads) where the host
// asked, and the default camera reports its target stabilised.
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

constexpr unsigned int kStabilised = 20036;
// Twenty time constants of the simulated cooler: the sensor sits on its set point.
constexpr uint32_t kSettleMilliseconds = 1'200'000;
// Half a count of the 8-bit scale is 0.33 degree; the reading adds no more than its noise.
constexpr float kHalfACount = 0.5f;
// The USB Quell's host truncates its set point on a scale of 1.53 codes per degree: a count warm.
constexpr float kOneQuellCount = 0.66f;

struct ShippedRegister8Camera {
    const char* file;
    std::size_t camera;  // index among the file's cameras
    std::vector<int> targets;
    float within = kHalfACount;
};

std::ostream& operator<<(std::ostream& out, const ShippedRegister8Camera& shipped) {
    return out << shipped.file << " camera " << shipped.camera;
}

OrvelSim::CameraDescription DescriptionOf(const ShippedRegister8Camera& shipped) {
    return OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / shipped.file)
        .cameras.at(shipped.camera);
}

// Each target in turn from the cooler switched on: the reading settles on the target.
void ExpectEveryTargetSettles(const ShippedRegister8Camera& shipped) {
    ASSERT_EQ(CoolerON(), kSuccess);
    for (const int target : shipped.targets) {
        ASSERT_EQ(SetTemperature(target), kSuccess) << target;
        OrvelUtility::SdkClock::Sleep(kSettleMilliseconds);
        float reading = 0.0f;
        GetTemperatureF(&reading);
        EXPECT_NEAR(reading, static_cast<float>(target), shipped.within) << "target " << target;
    }
}

class ApiRegister8PciCoolingTest : public InitializedPciCameraTest,
                                   public ::testing::WithParamInterface<ShippedRegister8Camera> {
protected:
    OrvelSim::CameraDescription Camera() const override { return DescriptionOf(GetParam()); }
    void SetUp() override {
        InitializedPciCameraTest::SetUp();
        InitializeCamera();
        mScale.emplace(20000.0);
    }
    void TearDown() override {
        mScale.reset();
        InitializedPciCameraTest::TearDown();
    }

private:
    std::optional<ScopedTimeScale> mScale;
};

class ApiRegister8UsbCoolingTest : public InitializedUsbCameraTest,
                                   public ::testing::WithParamInterface<ShippedRegister8Camera> {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(DescriptionOf(GetParam()));
        mScale.emplace(20000.0);
    }
    void TearDown() override {
        mScale.reset();
        InitializedUsbCameraTest::TearDown();
    }

private:
    std::optional<ScopedTimeScale> mScale;
};

// The SDK's temperature thread needs 24 in-band checks 5 s apart; the camera has hours of SDK
// time, polled on the SDK clock, so a loaded machine only makes it take longer.
class ApiDefaultCameraStabilisationTest : public InitializedDefaultCameraTest {
protected:
    void SetUp() override {
        InitializedDefaultCameraTest::SetUp();
        mScale.emplace(2000.0);
    }
    void TearDown() override {
        mScale.reset();
        InitializedDefaultCameraTest::TearDown();
    }

private:
    std::optional<ScopedTimeScale> mScale;
};

TEST_F(ApiDefaultCameraStabilisationTest, DefaultTargetIsReportedStabilised) {
    constexpr int kTarget = -65;
    constexpr uint64_t kLimitMicroseconds = 4ULL * 3600 * 1'000'000;
    ASSERT_EQ(SetTemperature(kTarget), kSuccess);
    ASSERT_EQ(CoolerON(), kSuccess);
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    unsigned int status = 0;
    float reading = 0.0f;
    while (status != kStabilised &&
           OrvelUtility::SdkClock::Microseconds() - start < kLimitMicroseconds) {
        OrvelUtility::SdkClock::Sleep(1000);
        status = GetTemperatureF(&reading);
    }
    EXPECT_EQ(status, kStabilised) << "reading " << reading;
    EXPECT_NEAR(reading, static_cast<float>(kTarget), kHalfACount);
}

TEST_P(ApiRegister8PciCoolingTest, EveryTargetSettlesWithinHalfACount) {
    ExpectEveryTargetSettles(GetParam());
}

TEST_P(ApiRegister8UsbCoolingTest, EveryTargetSettlesWithinHalfACount) {
    ExpectEveryTargetSettles(GetParam());
}

// Their descriptions give no version text: the simulator's head data carries the serial number
// in it, where the SDK reads it.
TEST_P(ApiRegister8PciCoolingTest, SerialNumberIsTheDescriptions) {
    int serial = -1;
    ASSERT_EQ(GetCameraSerialNumber(&serial), kSuccess);
    EXPECT_EQ(serial, static_cast<int>(DescriptionOf(GetParam()).serialNumber));
}

TEST_P(ApiRegister8UsbCoolingTest, SerialNumberIsTheDescriptions) {
    int serial = -1;
    ASSERT_EQ(GetCameraSerialNumber(&serial), kSuccess);
    EXPECT_EQ(serial, static_cast<int>(DescriptionOf(GetParam()).serialNumber));
}

const std::vector<int> kPciTargets{-20, -60, -65, -80, -100, -120};
const std::vector<int> kUsbTargets{-20, -60, -65, -80, -100};

INSTANTIATE_TEST_SUITE_P(
    Shipped, ApiRegister8PciCoolingTest,
    ::testing::Values(ShippedRegister8Camera{"default.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"pci-cooled.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"pci-795.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"pci-795-fast-clock.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"pci-no-leds.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"pci-no-leds-weak-charge.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"stray-light.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"pci-srn285.ini", 0, kPciTargets},
                      ShippedRegister8Camera{"two-cameras.ini", 1, kPciTargets},
                      ShippedRegister8Camera{"pci-cooling-floor.ini", 0, {-20, -30, -40}}));

// Not here: the Vexa Ultra descriptions (usb-vexa-ultra.ini and the type-21 files), whose host
// sets the temperature through the 16-bit converters rather than this controller
// (ApiVexaUltraCoolingTest cools them), and usb-tirel.ini, whose cooling ApiTirelCoolingTest
// drives.
INSTANTIATE_TEST_SUITE_P(
    Shipped, ApiRegister8UsbCoolingTest,
    ::testing::Values(ShippedRegister8Camera{"usb-emccd.ini", 0, kUsbTargets},
                      ShippedRegister8Camera{"two-cameras.ini", 0, kUsbTargets},
                      ShippedRegister8Camera{"usb-intensified.ini", 0, kUsbTargets, kOneQuellCount},
                      ShippedRegister8Camera{"usb-intensified.ini", 1, kUsbTargets},
                      ShippedRegister8Camera{"usb-kolm-xl.ini", 0, kUsbTargets},
                      // Its thermistor resolves a degree no finer than a count below -70.
                      ShippedRegister8Camera{"usb-two-channel.ini", 0, {-20, -40, -60, -65, -70}}));

}  // namespace
}  // namespace OrvelTest
