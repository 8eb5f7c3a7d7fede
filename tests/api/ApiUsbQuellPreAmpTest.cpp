// The pre-amp reset bytes of a USB intensified head: after Initialize of the USB intensified
// camera of sim/systems/usb-intensified.ini, every horizontal speed and pre-amp gain the C API
// offers gives the head, at device 46 register 3, the byte its head structure keeps for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/StructureEntries.h"

namespace OrvelTest {
namespace {

constexpr uint8_t kPreAmpDevice = 46;
constexpr uint8_t kPreAmpRegister = 3;

class UsbQuellPreAmpTest : public ApiChosenUsbCameraTest {
protected:
    static OrvelSim::CameraDescription Described() { return ShippedCamera("usb-intensified.ini"); }
    // The bytes written to the pre-amp register since the traffic was last cleared.
    std::vector<uint8_t> PreAmpWrites() {
        std::vector<uint8_t> bytes;
        for (const std::vector<uint8_t>& write : WritesTo(Traffic(), kPreAmpDevice)) {
            if (write.size() == 2 && write[0] == kPreAmpRegister) {
                bytes.push_back(write[1]);
            }
        }
        return bytes;
    }
};

TEST_F(UsbQuellPreAmpTest, EverySpeedAndGainGivesTheHeadItsResetByte) {
    InitializeUsbCamera(Described());
    const std::vector<float> resetBytes = StructureFloats(Described(), "PAGAmpRst");
    ASSERT_EQ(resetBytes.size(), 12u);
    int channels = 0;
    ASSERT_EQ(GetNumberADChannels(&channels), kSuccess);
    int gains = 0;
    ASSERT_EQ(GetNumberPreAmpGains(&gains), kSuccess);
    ASSERT_GT(gains, 1);
    std::set<uint8_t> seen;
    for (int channel = 0; channel < channels; ++channel) {
        ASSERT_EQ(SetADChannel(channel), kSuccess);
        int speeds = 0;
        ASSERT_EQ(GetNumberHSSpeeds(channel, 0, &speeds), kSuccess);
        for (int speed = 0; speed < speeds; ++speed) {
            ASSERT_EQ(SetHSSpeed(0, speed), kSuccess);
            for (int gain = 0; gain < gains; ++gain) {
                int available = 0;
                ASSERT_EQ(IsPreAmpGainAvailable(channel, 0, speed, gain, &available), kSuccess);
                if (available == 0) {
                    continue;
                }
                ASSERT_EQ(SetPreAmpGain(gain), kSuccess);
                Head().Bus().Log().Clear();
                ASSERT_EQ(PrepareAcquisition(), kSuccess);
                // The rule's speed is the selection's place in the camera's whole speed list; the
                // head keeps bytes for its first four speeds and gets none for the others.
                const std::size_t entry =
                    static_cast<std::size_t>(gSlotAcqData[0]->readout_index * 3 + gain);
                const std::vector<uint8_t> writes = PreAmpWrites();
                if (entry >= resetBytes.size()) {
                    EXPECT_TRUE(writes.empty()) << "entry " << entry;
                    continue;
                }
                ASSERT_FALSE(writes.empty())
                    << "channel " << channel << " speed " << speed << " gain " << gain;
                EXPECT_EQ(writes.back(), static_cast<uint8_t>(resetBytes[entry]))
                    << "channel " << channel << " speed " << speed << " gain " << gain;
                seen.insert(writes.back());
            }
        }
    }
    EXPECT_GT(seen.size(), 2u) << "the head sees the byte change with the settings";
}

}  // namespace
}  // namespace OrvelTest
