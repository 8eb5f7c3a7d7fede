/*
 * Checks the process-wide memory object: repeated calls give the same pointer, the available
 * amount fits in 32 bits, and a release does not stop a later call from supplying a working
 * object.
 */
#include "util/SystemMemoryInfo.h"

#include <gtest/gtest.h>

TEST(SystemMemoryInfo, OneInstancePerProcess) {
    TSystemMemoryInfo* instance = TSystemMemoryInfo::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(TSystemMemoryInfo::GetInstance(), instance);
}

TEST(SystemMemoryInfo, AvailableMemoryIsReportedWithinAThirtyTwoBitStatus) {
    const uint64_t available = TSystemMemoryInfo::GetInstance()->GetAvailablePhysicalMemory();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, 4294967295u);
}

TEST(SystemMemoryInfo, ReleasedInstanceIsMadeAgainOnNextUse) {
    TSystemMemoryInfo::GetInstance();
    TSystemMemoryInfo::ReleaseInstance();
    // The pointer is not compared with the earlier one, because a new object may land at the same
    // address.
    TSystemMemoryInfo* again = TSystemMemoryInfo::GetInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_GT(again->GetAvailablePhysicalMemory(), 0u);
}
