// What PrepareAcquisition hands the shipped default PCI camera's device besides the head's
// blocks: the accumulation and series counts, the wait before the first frame, the trigger mode
// the kernel driver is told, and the device's two mapped-buffer words passed on to the head.
#include <gtest/gtest.h>

#include <cstdint>

#include "acquisition/AcqMem.h"
#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "device/Device.h"
#include "head/Micro.h"
#include "settings/AcqTimingCalculator.h"

namespace {

// Reads the device's acquisition words, which only the transports use.
class AcquisitionWords : public Device {
public:
    static uint32_t A(const Device& device) {
        return device.*(&AcquisitionWords::mAcquisitionWordA);
    }
    static uint32_t B(const Device& device) {
        return device.*(&AcquisitionWords::mAcquisitionWordB);
    }
    static uint32_t C(const Device& device) {
        return device.*(&AcquisitionWords::mAcquisitionWordC);
    }
};

class ApiPreparedDeviceValuesTest : public OrvelTest::InitializedDefaultCameraTest {
protected:
    Device& TheDevice() { return *gSlotMicro[0]->GetDevice(); }
};

TEST_F(ApiPreparedDeviceValuesTest, KineticSeriesHandsItsCountsAndDelayToTheDevice) {
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(SetNumberAccumulations(4), 20002u);
    ASSERT_EQ(SetNumberKinetics(6), 20002u);
    ASSERT_EQ(SetExposureTime(0.01f), 20002u);
    ASSERT_EQ(SetTriggerMode(0), 20002u);

    ASSERT_EQ(PrepareAcquisition(), 20002u);

    EXPECT_EQ(AcquisitionWords::A(TheDevice()), 4u);
    EXPECT_EQ(AcquisitionWords::B(TheDevice()), 6u);
    const TAcqTimings* timings = gSlotMicro[0]->GetTimings();
    ASSERT_NE(timings, nullptr);
    ASSERT_GE(timings->Delay, 0.01f) << "the exposure comes before the first frame";
    EXPECT_EQ(AcquisitionWords::C(TheDevice()), static_cast<uint32_t>(1000.0 * timings->Delay));
}

TEST_F(ApiPreparedDeviceValuesTest, RunTillAbortHandsItsEndlessSeriesAndTriggerToTheDevice) {
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(SetTriggerMode(1), 20002u);

    ASSERT_EQ(PrepareAcquisition(), 20002u);

    EXPECT_EQ(AcquisitionWords::A(TheDevice()), 1u);
    EXPECT_EQ(AcquisitionWords::B(TheDevice()), 2147483647u);
    EXPECT_EQ(Card().TriggerMode(), 1u);
    const auto block = Head().Commands().Records().acquisition;
    ASSERT_TRUE(block.has_value());
    EXPECT_NE(block->words[24], 0u) << "the driver mapped the acquisition buffer";
    EXPECT_EQ(block->words[24], TheDevice().GetMappedBuffer()[0]);
    EXPECT_EQ(block->words[25], TheDevice().GetMappedBuffer()[1]);
}

}  // namespace

// The acquisition memory's debug log follows the device of the first camera whose store a
// preparation made; a later store keeps it.
TEST_F(ApiPreparedDeviceValuesTest, StoreCreationHandsTheDeviceToTheMemoryLog) {
    const void* const before = TAcqMem::GetDumpHandle();
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    const void* const kept = before != nullptr ? before : &TheDevice();
    EXPECT_EQ(TAcqMem::GetDumpHandle(), kept);
    ASSERT_EQ(SetNumberAccumulations(2), 20002u);
    ASSERT_EQ(SetAcquisitionMode(2), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(TAcqMem::GetDumpHandle(), kept);
}
