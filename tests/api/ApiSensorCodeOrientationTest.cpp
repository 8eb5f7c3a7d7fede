// The orientation PrepareAcquisition gives the stored image of a USB-platform camera after a real
// Initialize: a head named by the detector INI with an EM sensor code has its image and its full
// vertical binning mirrored in X once more than the same head under another name.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SourceTree.h"

namespace OrvelTest {
namespace {

struct SensorCase {
    const char* head;  // the detector INI's head section
    bool mirrored;
};

class ApiSensorCodeOrientationTest : public InitializedUsbCameraTest,
                                     public ::testing::WithParamInterface<SensorCase> {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        OrvelSim::CameraDescription camera =
            OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / "usb-vexa-ultra.ini")
                .cameras.at(0);
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(camera, options);
        EnumerateCameraSystems();
        const std::string head = GetParam().head;
        WriteIni("[System]\nOperation=4\nHead=" + head + "\n[" + head +
                 "]\nEMCCDRegisterSize=536\n");
        const ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(Initialize(Directory().string().c_str()), 20002u);
    }

    // Flip X after preparing read mode `readMode` on the EM output amplifier.
    bool PreparedFlipX(int readMode) {
        EXPECT_EQ(SetReadMode(readMode), 20002u);
        EXPECT_EQ(SetOutputAmplifier(0), 20002u);
        EXPECT_EQ(PrepareAcquisition(), 20002u);
        return gSlotMicro[0]->GetOrientation()[0];
    }
};

TEST_P(ApiSensorCodeOrientationTest, EMSensorCodeMirrorsTheImageOnceMore) {
    const TAcqData& settings = *gSlotAcqData[0];
    const bool image = PreparedFlipX(4);
    EXPECT_EQ(image, (settings.mbImageFlipX != 0) != GetParam().mirrored);
    const bool fullVerticalBinning = PreparedFlipX(0);
    EXPECT_EQ(fullVerticalBinning, (settings.mbFVBFlipX != 0) != GetParam().mirrored);
}

INSTANTIATE_TEST_SUITE_P(HeadModels, ApiSensorCodeOrientationTest,
                         ::testing::Values(SensorCase{"EMCCD", false}, SensorCase{"QU8797", true}));

}  // namespace
}  // namespace OrvelTest
