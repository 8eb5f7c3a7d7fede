// The raw I2C calls of the C API while the shipped PCI camera acquires: the read is allowed
// during an acquisition only on a camera that device initialisation marked as a USB system.
#include <gtest/gtest.h>

#include <array>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"

namespace {

class ApiI2CWhileAcquiringTest : public OrvelTest::ApiShippedPciTest {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeWithNothingPending();
        StartAcquiring();
    }
    void TearDown() override {
        StopAcquiring();
        ApiShippedPciTest::TearDown();
    }
};

TEST_F(ApiI2CWhileAcquiringTest, ReadFollowsTheSettingsUSBSystemFlag) {
    std::array<unsigned char, 2> data{};
    Settings().mbUSBActive = 0;
    EXPECT_EQ(I2CBurstRead(0x70, 2, data.data()), 20072u);
    Settings().mbUSBActive = 1;
    EXPECT_NE(I2CBurstRead(0x70, 2, data.data()), 20072u);
    unsigned char block[2] = {1, 2};
    EXPECT_EQ(I2CBurstWrite(0x70, 2, block), 20072u) << "writes wait for the acquisition's end";
}

}  // namespace
