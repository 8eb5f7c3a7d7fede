// Register 139 of a head whose structure carries the EM tables (usb-vexa-ultra.ini's camera with
// the dynamic offset flag set): after Initialize, the acquisition set-up writes the value that
// follows the EM gain, as the EM gain write does, not the plain table value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

constexpr uint8_t kController = 112;
constexpr uint8_t kGainValueRegister = 139;

// Every entry alike: 100 at EM DAC value 1, 200 at the top point 11.
OrvelSim::CameraDescription CameraWithEMTables() {
    OrvelSim::CameraDescription camera = ShippedCamera("usb-vexa-ultra.ini");
    const auto table = [](const std::string& value) {
        std::string text = value;
        for (int i = 1; i < 64; ++i) {
            text += "," + value;
        }
        return text;
    };
    camera.structure.push_back({"XDigitalPAGDynamicOffsetMin", table("100")});
    camera.structure.push_back({"XDigitalPAGDynamicOffsetMax", table("200")});
    camera.structure.push_back({"XDigitalPAGDynamicOffsetRange", table("11")});
    camera.structure.push_back({"DynamicCDSOffsetEnabled", "1"});
    return camera;
}

class EMCompensatedGainValueTest : public InitializedUsbCameraTest {
protected:
    std::vector<std::vector<uint8_t>> GainValueWrites() {
        std::vector<std::vector<uint8_t>> writes;
        for (const std::vector<uint8_t>& bytes : WritesTo(Traffic(), kController)) {
            if (!bytes.empty() && bytes[0] == kGainValueRegister) {
                writes.push_back(bytes);
            }
        }
        return writes;
    }
};

TEST_F(EMCompensatedGainValueTest, SetUpWritesTheValueThatFollowsTheEMGain) {
    InitializeUsbCamera(CameraWithEMTables());
    ASSERT_EQ(SetEMGainMode(1), kSuccess);
    ASSERT_EQ(SetEMCCDGain(5), kSuccess);
    // 100 - 10 + 10 x 5: the line from (1, 100) to (11, 200) at DAC value 5.
    const std::vector<uint8_t> expected{kGainValueRegister, 140, 0};
    ASSERT_FALSE(GainValueWrites().empty());
    EXPECT_EQ(GainValueWrites().back(), expected) << "the EM gain write";

    Head().Bus().Log().Clear();
    gSlotSettingsChanged[0].store(1);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    ASSERT_FALSE(GainValueWrites().empty());
    EXPECT_EQ(GainValueWrites().back(), expected) << "the acquisition set-up";
}

}  // namespace
}  // namespace OrvelTest
