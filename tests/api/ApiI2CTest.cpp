// The raw I2C calls of the C API on the shipped PCI camera: while it acquires, the read is allowed
// only on a camera that device initialisation marked as a USB system; a device address no device
// of the head answers is told as an unacknowledged transfer.
#include <gtest/gtest.h>

#include <array>

#include "api/InitializedCameraFixture.h"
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

using ApiI2CTest = OrvelTest::InitializedDefaultCameraTest;

// 0x33 is no device of the simulated head: each transfer goes out and comes back unanswered.
TEST_F(ApiI2CTest, TransferToAnAbsentDeviceIsNotAcknowledged) {
    constexpr unsigned int kNotAcknowledged = 20081;
    std::array<unsigned char, 2> data{1, 2};
    EXPECT_EQ(I2CWrite(0x33, 0, 1), kNotAcknowledged);
    EXPECT_EQ(I2CBurstWrite(0x33, 2, data.data()), kNotAcknowledged);
    EXPECT_EQ(I2CBurstRead(0x33, 2, data.data()), kNotAcknowledged);
}

}  // namespace
