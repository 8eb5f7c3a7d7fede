// The temperature monitor on the shipped USB Tirel head (product 7, camera type 7), brought up by
// Initialize: two consecutive readings in the band make it stable, where other heads need 24.
// The monitor thread Initialize starts makes every pass; the tests wait for what it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ScopedTimeScale.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kTarget = -10;
// Seconds of camera time: the monitor reads the head every 5 s.
constexpr uint64_t kInBandWindow = 40;
constexpr uint64_t kDisturbancePeriod = 80;

class ApiTirelCoolingTest : public OrvelTest::ApiShippedUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        return OrvelTest::ShippedCamera("usb-tirel.ini");
    }
    void SetUp() override {
        OrvelTest::ApiShippedUsbTest::SetUp();
        InitializeShippedCamera();
        ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 7);
    }

    // What GetTemperatureF answers now.
    static unsigned int Status() {
        float reading = 0.0f;
        return GetTemperatureF(&reading);
    }
    // True once GetTemperatureF has answered `status`, within WaitUntil's limit.
    static bool WaitForStatus(unsigned int status) {
        return OrvelTest::WaitUntil([status] { return Status() == status; });
    }

    // Passes of 25 ms: the head cools to the target in about a second.
    const OrvelTest::ScopedTimeScale mScale{200.0};
};

TEST_F(ApiTirelCoolingTest, StabilisesInTheBandAroundTheTarget) {
    ASSERT_EQ(SetTemperature(kTarget), 20002u);
    ASSERT_EQ(CoolerON(), 20002u);
    EXPECT_EQ(Status(), 20037u) << "the head is still at room temperature";

    ASSERT_TRUE(WaitForStatus(20036u));
    float reading = 0.0f;
    GetTemperatureF(&reading);
    EXPECT_NEAR(reading, kTarget, 2.5f) << "stable from the second reading in the band";

    // The sensor settles on at the target; the status stays.
    ASSERT_TRUE(OrvelTest::WaitUntil(
        [this] { return std::abs(Head().Thermal().Temperature() - kTarget) < 0.5; }));
    EXPECT_EQ(GetTemperatureF(&reading), 20036u);
    EXPECT_NEAR(reading, kTarget, 1.0f);
}

// The sensor stays in the band for 40 s at a time, then reads 5 degrees warm for 40 s: up to 8
// readings in a row, enough for a Tirel head (2), never for another (24). Each warm spell after
// it stabilised is a drift, and each cool one makes it stable again.
TEST_F(ApiTirelCoolingTest, TwoReadingsInTheBandAreStableAndALeaveIsADrift) {
    Head().Thermal().SetDisturbance([](uint64_t microseconds) {
        const uint64_t second = microseconds / 1'000'000 % kDisturbancePeriod;
        return second < kInBandWindow ? 0.0 : 5.0;
    });
    ASSERT_EQ(SetTemperature(kTarget), 20002u);
    ASSERT_EQ(CoolerON(), 20002u);

    EXPECT_TRUE(WaitForStatus(20036u));
    EXPECT_TRUE(WaitForStatus(20040u));
    EXPECT_TRUE(WaitForStatus(20036u));
}

}  // namespace
