// The head's speed-dependent tables are indexed by the position of the selected horizontal speed
// in the output amplifier's speed list. After a real Initialize of sim/systems/usb-vexa-ultra.ini
// the head controller must find that position in the list the API reports
// (ovsys_GetSortedHSSpeeds over GetHSSpeed, which reads the Vexa Ultra's allowed speeds), not in
// the channel's raw speed table.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "api/CameraSlots.h"
#include "api/HeadAccessEntryPoints.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

class ApiSpeedPositionTest : public InitializedUsbCameraTest {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(ShippedCamera("usb-vexa-ultra.ini"));
    }

    struct TSorted {
        std::array<float, 8> speeds{};
        std::array<int32_t, 8> depths{};
        int32_t count = 0;
    };
    static TSorted SortedSpeeds(int32_t amplifier) {
        TSorted sorted;
        EXPECT_EQ(ovsys_GetSortedHSSpeeds(amplifier, sorted.speeds.data(), sorted.depths.data(),
                                          &sorted.count),
                  kSuccess);
        return sorted;
    }
};

TEST_F(ApiSpeedPositionTest, SortedSpeedsAreTheAllowedSpeedsAsGetHSSpeedReportsThem) {
    for (const int32_t amplifier : {0, 1}) {
        int usable = 0;
        ASSERT_EQ(GetNumberHSSpeeds(0, amplifier, &usable), kSuccess);
        const TSorted sorted = SortedSpeeds(amplifier);
        ASSERT_EQ(sorted.count, usable) << "amplifier " << amplifier;
        for (int k = 0; k < usable; ++k) {
            float speed = -1.0f;
            ASSERT_EQ(GetHSSpeed(0, amplifier, k, &speed), kSuccess);
            // Listed from the last index down, then ascending: index k sits at usable - 1 - k.
            EXPECT_EQ(sorted.speeds[static_cast<std::size_t>(usable - 1 - k)], speed)
                << "amplifier " << amplifier << " index " << k;
        }
    }
}

TEST_F(ApiSpeedPositionTest, HeadFindsTheSelectedSpeedWhereTheSortedListHasIt) {
    int cases = 0;
    for (const int32_t amplifier : {0, 1}) {
        int usable = 0;
        ASSERT_EQ(GetNumberHSSpeeds(0, amplifier, &usable), kSuccess);
        const TSorted sorted = SortedSpeeds(amplifier);
        for (int k = 0; k < usable; ++k) {
            float speed = 0.0f;
            ASSERT_EQ(GetHSSpeed(0, amplifier, k, &speed), kSuccess);
            if (speed <= 0.0f || SetHSSpeed(amplifier, k) != kSuccess) {
                continue;  // a place of the allowed list the camera leaves empty
            }
            ++cases;
            int32_t expected = -1;
            for (int32_t p = 0; p < sorted.count && expected < 0; ++p) {
                expected = sorted.speeds[static_cast<std::size_t>(p)] == speed ? p : -1;
            }
            int32_t position = -1;
            EXPECT_TRUE(gSlotMicro[0]->FindSpeedPosition(*gSlotAcqData[0], position));
            EXPECT_EQ(position, expected) << "amplifier " << amplifier << " at " << speed << " MHz";
        }
    }
    EXPECT_GE(cases, 4) << "the camera offers three EM and two conventional speeds";
}

}  // namespace
}  // namespace OrvelTest
