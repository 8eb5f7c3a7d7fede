// The classic intensified head's control object feeding the gater front end: the output delay the
// object stores is what the front-end timing write counts in 40 ticks per nanosecond.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ddg/ICCDClassicDDGControlInterface.h"
#include "head/MicroSimulation.h"
#include "util/CriticalSection.h"

namespace {

using Writes = std::vector<std::vector<uint8_t>>;

constexpr uint8_t kControl = 112;
constexpr uint8_t kGatingBank = 43;

class ClassicGaterTimingTest : public OrvelTest::MicroPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.registerDevices = {kGatingBank};
        camera.boardId = 238;
        return camera;
    }
};

TEST_F(ClassicGaterTimingTest, OneMicrosecondOutputDelayIsFortyThousandTicks) {
    Micro& micro = OpenMicro();
    TAcqData& settings = Slots().Settings(0);
    settings.Quell = 1;
    settings.SystemOperation = 5;
    micro.SetupFrontEndMode(settings);
    OrvelUtility::TOrvelCriticalSection lock;
    std::atomic<uint8_t> changed{0};
    TICCDClassicDDGControlInterface control(lock, changed, settings);
    ASSERT_EQ(control.SetExternalOutputTime(0, 1'000'000, 0), 20002u);
    Head().Bus().Log().Clear();

    ASSERT_EQ(micro.WriteFrontEndTimings(settings.mClassicOutputDelay, settings.mClassicGateDelay,
                                         settings.mClassicGateWidth, 0),
              20002u);
    const Writes writes = OrvelTest::WritesTo(Traffic(), kControl);
    ASSERT_GE(writes.size(), 7u);
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{1, 18}));
    // 40,000 = 0x9C40 in the five data registers, least significant byte first.
    EXPECT_EQ(Writes(writes.begin() + 2, writes.begin() + 7),
              (Writes{{2, 0x40}, {3, 0x9C}, {4, 0}, {5, 0}, {6, 0}}));
}

}  // namespace
