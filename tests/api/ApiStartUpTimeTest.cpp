// GetStartUpTime on usb-emccd.ini's camera, one of the sequencer family as every USB camera is:
// settings not yet applied have only the readout program rebuilt for the answer, not a whole
// preparation of the acquisition.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "api/CameraSlots.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "pattern/PatternGenerator.h"

namespace {

using ApiStartUpTimeUsbTest = OrvelTest::ApiShippedUsbTest;

TEST_F(ApiStartUpTimeUsbTest, SequencerFamilyRebuildsOnlyTheReadoutProgram) {
    Micro& micro = InitializeShippedCamera();
    ASSERT_NE(gSlotAcqData[0]->bVexa, 0);
    ASSERT_NE(gSlotAcqData[0]->mbSupportsStartUpTime, 0);
    ASSERT_EQ(SetExposureTime(0.02f), 20002u);
    ASSERT_FALSE(micro.IsAcquisitionPrepared());
    const std::size_t preparations = Log().RecordsOf("PrepareAcquisition").size();

    float seconds = -1.0f;
    ASSERT_EQ(GetStartUpTime(&seconds), 20002u);

    auto& generator = static_cast<TPatternGenerator&>(*gSlotPatternGenerator[0]);
    EXPECT_FLOAT_EQ(seconds, generator.GetStartUpTime(3, ""));
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1) << "the settings wait for the preparation";
    EXPECT_FALSE(micro.IsAcquisitionPrepared());
    EXPECT_EQ(Log().RecordsOf("PrepareAcquisition").size(), preparations);
}

}  // namespace
