// Cooling the camera of default.ini after a real Initialize: the head controller's temperature
// path comes from the opened head, not from a slot built by hand, so CoolerON must reach the
// simulated head and the readings must fall toward the target on a scaled clock.
#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

namespace OrvelTest {
namespace {

constexpr unsigned int kTemperatureOff = 20034;
constexpr unsigned int kNotReached = 20037;
constexpr unsigned int kStabilised = 20036;
constexpr unsigned int kNotStabilised = 20035;
constexpr unsigned int kDrift = 20040;
constexpr int kTarget = -65;

class ApiCoolingAfterInitializeTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera("default.ini"); }
    void SetUp() override {
        ApiPciTest::SetUp();
        WriteIni("[System]\nOperation=4\n");
        ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
    }
    void TearDown() override {
        ShutDown();
        TearDownSlots();
        ApiPciTest::TearDown();
    }

private:
    const ScopedTimeScale mTimeScale{1000.0};
};

TEST_F(ApiCoolingAfterInitializeTest, CoolerOnReachesTheHeadAndTheSensorCoolsTowardTheTarget) {
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), kTemperatureOff);
    ASSERT_EQ(SetTemperature(kTarget), kSuccess);
    ASSERT_EQ(CoolerON(), kSuccess);
    int on = 0;
    ASSERT_EQ(IsCoolerOn(&on), kSuccess);
    EXPECT_EQ(on, 1);

    const unsigned int first = GetTemperatureF(&reading);
    EXPECT_TRUE(first == kNotReached || first == kNotStabilised || first == kStabilised ||
                first == kDrift)
        << first;
    const float start = reading;
    // Ten simulated minutes: several time constants of the simulated cooler.
    SleepMilliseconds(600000);
    const unsigned int later = GetTemperatureF(&reading);
    EXPECT_TRUE(later == kNotReached || later == kNotStabilised || later == kStabilised ||
                later == kDrift)
        << later;
    EXPECT_LT(reading, start);
    EXPECT_NEAR(reading, static_cast<float>(kTarget), 5.0f);
}

}  // namespace
}  // namespace OrvelTest
