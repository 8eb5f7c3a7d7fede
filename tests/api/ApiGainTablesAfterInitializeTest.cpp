// The gain tables the head controller keeps after a real Initialize: a head without per-channel
// pre-amp gains repeats its four gain-table entries at the start of its extended table, so each
// readout's extended entry is its own gain.
#include <gtest/gtest.h>

#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"

namespace OrvelTest {
namespace {

using ApiGainTablesAfterInitializeTest = InitializedUsbCameraTest;

// usb-emccd.ini's head with CDS samples 4, 3, 2, 1 and dividers 8, 7, ..., 1 in its head data.
TEST_F(ApiGainTablesAfterInitializeTest, HeadWithoutPerChannelGainsRepeatsItsGainTable) {
    OrvelSim::CameraDescription camera = ShippedCamera("usb-emccd.ini");
    camera.structure.push_back({"CDSSamples", "4,3,2,1"});
    camera.structure.push_back({"DigitalPAGDivider", "8,7,6,5,4,3,2,1"});
    InitializeUsbCamera(camera);
    const Micro& micro = *gSlotMicro[0];
    ASSERT_FALSE(micro.HasPerChannelPreAmpGains(0));
    std::vector<int32_t> gains;
    std::vector<int32_t> extended;
    for (int32_t index = 0; index < 4; ++index) {
        int32_t entry = -1;
        micro.GetGainTableEntry(&entry, index);
        gains.push_back(entry);
        micro.GetExtendedGainTableEntry(&entry, index);
        extended.push_back(entry);
    }
    EXPECT_EQ(gains, (std::vector<int32_t>{4, 3, 2, 1}));
    EXPECT_EQ(extended, gains);
}

}  // namespace
}  // namespace OrvelTest
