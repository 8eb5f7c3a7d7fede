// The classic intensified head end to end: detector.ini makes the default PCI camera a gated head
// (operation 5, Quell), Initialize gives it the classic control object, and the output delay that
// object stores reaches the gater front end (device 112) at the next PrepareAcquisition.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "api/ApiFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "ddg/ICCDClassicDDGControlInterface.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

using Writes = std::vector<std::vector<uint8_t>>;

constexpr uint8_t kFrontEnd = 112;
constexpr uint8_t kGatingBank = 43;

class ClassicGaterPreparationTest : public ApiPciTest {
protected:
    // The default camera on a classic controller card (configuration byte 0: detector.ini's
    // Quell key is read only there) with the gated head's register bank, device 43, which the
    // preparation sets to the gating state before it programs the front end.
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ShippedCamera("default.ini");
        camera.registerDevices.push_back(kGatingBank);
        camera.cardConfiguration = 0;
        return camera;
    }
    void TearDown() override {
        TearDownSlots();
        ApiPciTest::TearDown();
    }
    uint32_t Start() {
        WriteIni("[System]\nOperation=5\nHead=GatedHead\n[GatedHead]\nQuell=1\n");
        return Initialize(Directory().string().c_str());
    }
};

TEST_F(ClassicGaterPreparationTest, OneMicrosecondOutputDelayReachesTheGaterAsFortyThousandTicks) {
    ASSERT_EQ(Start(), kSuccess);
    auto* control = dynamic_cast<TICCDClassicDDGControlInterface*>(gSlotDDGControl[0].get());
    ASSERT_NE(control, nullptr) << "operation 5 carries the classic control object";
    ASSERT_EQ(control->SetExternalOutputTime(0, 1'000'000, 0), kSuccess);
    Head().Bus().Log().Clear();

    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    const Writes writes = WritesTo(Traffic(), kFrontEnd);
    // A gate timing update opens with selector 18 written twice to register 1.
    const Writes opening{{1, 18}, {1, 18}};
    const auto first = std::search(writes.begin(), writes.end(), opening.begin(), opening.end());
    ASSERT_NE(first, writes.end()) << "the preparation never started a gate timing update";
    ASSERT_GE(writes.end() - first, 8);
    // Then 1000 ns x 40 = 40,000 = 0x9C40 in the five data registers, least significant byte
    // first, closed by register 7.
    EXPECT_EQ(Writes(first + 2, first + 8),
              (Writes{{2, 0x40}, {3, 0x9C}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
}

}  // namespace
}  // namespace OrvelTest
