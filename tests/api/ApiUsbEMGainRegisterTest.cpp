// The EM gain of every shipped USB camera whose gain drives its EM register (all but the
// intensified heads, whose gain is their MCP's), brought up by Initialize: at every AD channel and
// EM amplifier speed, the register value the simulated head takes rises with each of six gains
// spread across the range of every EM gain mode the camera accepts. A description whose EM DAC is
// not the one its head's writer sets, or whose head data give the EM DAC no span at a speed,
// shows a register that never moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <string>

#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

constexpr int kEMAmplifier = 0;
constexpr int kGains = 6;

struct DescribedCamera {
    const char* file;
    std::size_t index;
};

std::string NameOf(const ::testing::TestParamInfo<DescribedCamera>& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        c = c == '-' ? '_' : c;
    }
    return name + "_" + std::to_string(info.param.index);
}

class ApiUsbEMGainRegisterTest : public ApiChosenUsbCameraTest,
                                 public ::testing::WithParamInterface<DescribedCamera> {
protected:
    // An EMCCD head, as the utility's detector.ini names it: the camera offers EM gain.
    std::string DetectorIni() const override { return kEmccdDetectorIni; }
    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }

    // The bounds SetEMCCDGain keeps of the current mode's range.
    static void GainRange(int& bottom, int& top) {
        SetEMCCDGain(INT_MAX);
        GetEMCCDGain(&top);
        SetEMCCDGain(1);
        GetEMCCDGain(&bottom);
    }

    // Off, then six gains from the bottom of the mode's range to its top: each a higher register
    // value than the one before.
    void ExpectRisingRegister(const std::string& where) {
        int bottom = 0;
        int top = 0;
        GainRange(bottom, top);
        ASSERT_LT(bottom, top) << where;
        ASSERT_EQ(SetEMCCDGain(0), kSuccess) << where;
        uint32_t previous = RegisterValue();
        EXPECT_EQ(previous, 0u) << where;
        for (int k = 0; k < kGains; ++k) {
            const int gain =
                bottom + static_cast<int>(static_cast<long long>(top - bottom) * k / (kGains - 1));
            ASSERT_EQ(SetEMCCDGain(gain), kSuccess) << where << ", gain " << gain;
            const uint32_t value = RegisterValue();
            EXPECT_GT(value, previous) << where << ", gain " << gain;
            previous = value;
        }
    }
};

TEST_P(ApiUsbEMGainRegisterTest, RegisterRisesAcrossEveryModesRangeAtEverySpeed) {
    InitializeUsbCamera(ShippedCamera(GetParam().file, GetParam().index));
    ASSERT_EQ(SetOutputAmplifier(kEMAmplifier), kSuccess);
    int channels = 0;
    ASSERT_EQ(GetNumberADChannels(&channels), kSuccess);
    int modes = 0;
    int walked = 0;
    for (int mode = 0; mode < 4; ++mode) {
        if (SetEMGainMode(mode) != kSuccess) {
            continue;
        }
        ++modes;
        for (int channel = 0; channel < channels; ++channel) {
            int speeds = 0;
            if (SetADChannel(channel) != kSuccess ||
                GetNumberHSSpeeds(channel, kEMAmplifier, &speeds) != kSuccess) {
                continue;
            }
            for (int speed = 0; speed < speeds; ++speed) {
                float megahertz = 0.0f;
                GetHSSpeed(channel, kEMAmplifier, speed, &megahertz);
                ASSERT_EQ(SetHSSpeed(kEMAmplifier, speed), kSuccess);
                ++walked;
                ExpectRisingRegister("mode " + std::to_string(mode) + ", channel " +
                                     std::to_string(channel) + ", " + std::to_string(megahertz) +
                                     " MHz");
            }
        }
    }
    EXPECT_GT(modes, 0);
    EXPECT_GE(walked, modes);
    std::cout << modes << " modes, " << walked << " mode x channel x speed settings walked\n";
}

INSTANTIATE_TEST_SUITE_P(ShippedUsbEMCameras, ApiUsbEMGainRegisterTest,
                         ::testing::Values(DescribedCamera{"usb-emccd.ini", 0},
                                           DescribedCamera{"usb-lit.ini", 0},
                                           DescribedCamera{"two-cameras.ini", 0},
                                           DescribedCamera{"usb-kolm-xl.ini", 0},
                                           DescribedCamera{"usb-two-channel.ini", 0},
                                           DescribedCamera{"usb-tirel.ini", 0},
                                           DescribedCamera{"usb-tirel-unregulated.ini", 0},
                                           DescribedCamera{"usb-vexa-ultra.ini", 0},
                                           DescribedCamera{"usb-vexa-ultra-stored-pattern.ini", 0},
                                           DescribedCamera{"usb-type21-1l.ini", 0},
                                           DescribedCamera{"usb-type21-88.ini", 0},
                                           DescribedCamera{"usb-type21-leds.ini", 0}),
                         NameOf);

// usb-emccd.ini's head with calibration columns that differ by speed position: its 2N pattern
// file names 0.5, 1 and 3 MHz for both outputs, listed once each, so the channel's speeds sit at
// positions 0.5, 1, 3, 5 and 10 MHz = 0 to 4. The head structure carries columns 0 to 3 (the
// fifth, 10 MHz, keeps the 5 MHz span). Every speed reads its own column: the EM DAC's ends at
// mode 1 and whether pre-amp gain 2 is usable, which the test's table refuses at 1 MHz alone.
class ApiSpeedColumnTest : public ApiChosenUsbCameraTest {
protected:
    static constexpr int kRefusedGain = 2;
    static constexpr int kRefusedColumn = 1;
    std::string DetectorIni() const override { return kEmccdDetectorIni; }
    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }

    static int Low(int column) { return 1100 + 100 * column; }
    static int High(int column) { return 3100 + 100 * column; }
    // Eight columns of channel 0 (no channel there), then eight of the head's channel 1.
    static std::string Row(int (*value)(int)) {
        std::string text = "0,0,0,0,0,0,0,0";
        for (int column = 0; column < 8; ++column) {
            text += "," + std::to_string(value(std::min(column, 3)));
        }
        return text;
    }
    static OrvelSim::CameraDescription Camera() {
        OrvelSim::CameraDescription camera = ShippedCamera("usb-emccd.ini");
        std::string refused = "1000,1000,1000,1000,1000,1000,1000,1000";
        for (int column = 0; column < 8; ++column) {
            refused += column == kRefusedColumn ? ",0" : ",1000";
        }
        for (OrvelSim::HeadStructureEntry& entry : camera.structure) {
            if (entry.key.starts_with("ChMin")) {
                entry.value = Row(Low);
            } else if (entry.key.starts_with("ChMax")) {
                entry.value = Row(High);
            }
        }
        camera.structure.push_back({"ChRange" + std::to_string(kRefusedGain), refused});
        return camera;
    }
};

TEST_F(ApiSpeedColumnTest, EverySpeedReadsItsOwnColumn) {
    InitializeUsbCamera(Camera());
    ASSERT_EQ(SetOutputAmplifier(kEMAmplifier), kSuccess);
    ASSERT_EQ(SetEMGainMode(1), kSuccess);
    ASSERT_EQ(ovsys_EnableFullEMRange(), kSuccess);
    struct Column {
        float megahertz;
        int column;  // in the head's tables
    };
    const Column table[] = {{0.5f, 0}, {1.0f, 1}, {3.0f, 2}, {5.0f, 3}, {10.0f, 3}};
    int speeds = 0;
    ASSERT_EQ(GetNumberHSSpeeds(0, kEMAmplifier, &speeds), kSuccess);
    ASSERT_EQ(speeds, 5);
    for (int speed = 0; speed < speeds; ++speed) {
        float megahertz = 0.0f;
        ASSERT_EQ(GetHSSpeed(0, kEMAmplifier, speed, &megahertz), kSuccess);
        const auto* const row = std::ranges::find(table, megahertz, &Column::megahertz);
        ASSERT_NE(row, std::end(table)) << megahertz << " MHz";
        const std::string where = std::to_string(megahertz) + " MHz";
        ASSERT_EQ(SetHSSpeed(kEMAmplifier, speed), kSuccess) << where;
        ASSERT_EQ(SetEMCCDGain(1), kSuccess) << where;
        EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(Low(row->column))) << where;
        ASSERT_EQ(SetEMCCDGain(4095), kSuccess) << where;
        EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(High(row->column))) << where;
        for (int gain = 0; gain <= kRefusedGain; ++gain) {
            int usable = -1;
            ASSERT_EQ(IsPreAmpGainAvailable(0, kEMAmplifier, speed, gain, &usable), kSuccess);
            EXPECT_EQ(usable, gain == kRefusedGain && row->column == kRefusedColumn ? 0 : 1)
                << where << ", pre-amp gain " << gain;
        }
    }
}

}  // namespace
}  // namespace OrvelTest
