// The readout chain a program sets shows in its data: over the C API on the lit cameras of
// pci-lit.ini and usb-lit.ini, every pre-amp gain the camera offers converts the scene's electrons
// by the sensitivity GetSensitivity reports, and on the PCI camera SetBaselineOffset moves the
// level by what the head's compensation DAC makes of it. Every shipped camera, PCI and USB,
// reports for each combination it lists that its table can hold the conversion its head applies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/CameraSlots.h"
#include "api/LitCameraFixtures.h"
#include "api/ShippedCameraFixture.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"
#include "settings/SensitivityTable.h"
#include "support/ResultCodes.h"
#include "support/SensorLight.h"
#include "support/StructureEntries.h"

namespace OrvelTest {
namespace {

constexpr uint32_t kNotAvailable = 20992;

using LitPci = ApiLitPciTest;

using LitUsb = ApiLitUsbTest;

template <class Camera>
class ApiReadoutChainTest : public Camera {
protected:
    static constexpr int kRows = 16;
    static constexpr int kMiddleMargin = 8;
    static constexpr float kExposure = 0.02f;

    void StartLitCamera() {
        this->InitializeShippedCamera();
        ASSERT_EQ(GetDetector(&mWidth, &mHeight), kSuccess);
        ASSERT_EQ(SetShutter(1, 1, 0, 0), kSuccess) << "the SDK starts a camera closed";
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetImage(1, 1, 1, mWidth, 1, kRows), kSuccess);
        ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
        ASSERT_EQ(SetExposureTime(kExposure), kSuccess);
    }

    // One single scan's means of both halves, a few columns clear of the middle.
    THalfMeans Acquire() {
        EXPECT_EQ(StartAcquisition(), kSuccess);
        EXPECT_EQ(this->WaitForAcquisitionEnd(), ORVEL_IDLE);
        std::vector<int32_t> data(static_cast<std::size_t>(mWidth) * kRows);
        EXPECT_EQ(GetAcquiredData(data.data(), data.size()), kSuccess);
        return MeansOfHalves(data, mWidth, kRows, kMiddleMargin);
    }
    // The columns of each half Acquire averages.
    int HalfColumns() const { return mWidth / 2 - kMiddleMargin; }

    double SceneElectrons() const {
        return this->Description().sensor.sceneLightElectronsPerSecond * kExposure;
    }
    // Five standard deviations of a lit mean at `perCount` electrons per count, and rounding.
    double Tolerance(double perCount) const {
        const double read = this->Description().sensor.readNoiseCounts;
        const double variance = 2.0 * read * read + SceneElectrons() / (perCount * perCount);
        return 5.0 * std::sqrt(variance / (static_cast<double>(HalfColumns()) * kRows)) + 1.0;
    }

    int mWidth = 0;
    int mHeight = 0;
};

// The electrons per count GetSensitivity reports for the current channel, amplifier and speed at
// pre-amp gain `gain`.
float SensitivityAt(int gain) {
    const TAcqData& settings = *CurrentAcqData();
    const int channel = settings.GetReadoutChannel();
    int speeds = 0;
    EXPECT_EQ(GetNumberHSSpeeds(channel, settings.mAmplifier, &speeds), kSuccess);
    float sensitivity = 0.0f;
    for (int speed = 0; speed < speeds; ++speed) {
        if (CombinedEntryOfUsableSpeed(settings, channel, settings.mAmplifier, speed) ==
            settings.readout_index) {
            EXPECT_EQ(GetSensitivity(channel, speed, settings.mAmplifier, gain, &sensitivity),
                      kSuccess);
        }
    }
    return sensitivity;
}

using LitCameras = ::testing::Types<LitPci, LitUsb>;
TYPED_TEST_SUITE(ApiReadoutChainTest, LitCameras);

TYPED_TEST(ApiReadoutChainTest, EveryPreAmpGainConvertsTheSceneByItsSensitivity) {
    this->StartLitCamera();
    // The slowest speed of the EM amplifier: the first entry of the speed list, which every
    // sensitivity table holds.
    int speeds = 0;
    ASSERT_EQ(GetNumberHSSpeeds(0, 0, &speeds), kSuccess);
    ASSERT_EQ(SetHSSpeed(0, speeds - 1), kSuccess);
    int gains = 0;
    ASSERT_EQ(GetNumberPreAmpGains(&gains), kSuccess);
    ASSERT_GE(gains, 2);
    const double bias = this->Description().sensor.biasCounts;
    std::vector<double> signals;
    std::vector<float> sensitivities;
    for (int gain = 0; gain < gains; ++gain) {
        int status = 0;
        ASSERT_EQ(IsPreAmpGainAvailable(0, 0, speeds - 1, gain, &status), kSuccess);
        ASSERT_EQ(status, 1) << "gain " << gain;
        ASSERT_EQ(SetPreAmpGain(gain), kSuccess);
        const float sensitivity = SensitivityAt(gain);
        ASSERT_GT(sensitivity, 0.0f) << "gain " << gain;
        const auto means = this->Acquire();
        const double signal = means.lit - bias;
        std::printf("gain %d: %.1f electrons per count, mean %.1f, signal %.1f\n", gain,
                    static_cast<double>(sensitivity), means.lit, signal);
        EXPECT_NEAR(signal, this->SceneElectrons() / sensitivity, this->Tolerance(sensitivity))
            << "gain " << gain;
        EXPECT_NEAR(means.dark, bias, this->Tolerance(1e9)) << "gain " << gain;
        signals.push_back(signal);
        sensitivities.push_back(sensitivity);
    }
    // The highest gain multiplies the signal by the ratio of the two ends' sensitivities.
    const double ratio = signals.back() / signals.front();
    const double expected = sensitivities.front() / sensitivities.back();
    const double low = signals.front();
    const double high = signals.back();
    const double spread = std::hypot(this->Tolerance(sensitivities.front()) / low,
                                     this->Tolerance(sensitivities.back()) / high);
    EXPECT_NEAR(ratio, expected, expected * spread);
    EXPECT_GT(expected, 1.0) << "the gains' sensitivities differ";
}

class UsbReadoutChainTest : public ApiReadoutChainTest<LitUsb> {};

// The target baseline the SDK aims the head's compensation DAC at is 1000 + the offset, in whole
// hundreds toward 0; with the EM gain off it writes code 4095 - 4095 x (ChNormal - baseline) /
// ChRange, and the head moves every pixel by one count per step of the code away from 2048.
// pci-lit.ini's tables (ChNormal 3047, ChRange 4095) give code 1048 + baseline: one count of shift
// per count of baseline. With the offset range doubled (ChNormal 5094, ChRange 8190) the code is
// 1548 + baseline / 2: half a count.
struct BaselineCase {
    int offset;
    double shift;         // pci-lit.ini's tables
    double doubledShift;  // the offset range doubled
};
constexpr BaselineCase kBaselineCases[] = {
    {0, 0, 0}, {100, 100, 50}, {-300, -300, -150}, {150, 100, 50}, {1000, 1000, 500}, {-99, 0, 0},
};

class PciReadoutChainTest : public ApiReadoutChainTest<LitPci> {
protected:
    // Each offset, with the clamp on or off, moves the head's level by the worked shift, and the
    // dark half of the image by as much.
    void ExpectBaselineShifts(double BaselineCase::*shift) {
        const double bias = Description().sensor.biasCounts;
        const double tolerance = Tolerance(1e9);
        for (const int clamp : {1, 0}) {
            ASSERT_EQ(SetBaselineClamp(clamp), kSuccess);
            for (const BaselineCase& c : kBaselineCases) {
                ASSERT_EQ(SetBaselineOffset(c.offset), kSuccess) << c.offset;
                const auto means = Acquire();
                const double headShift = Head().CompensationShift();
                std::printf("clamp %d offset %d: dark mean %.1f, lit mean %.1f, head shift %.1f\n",
                            clamp, c.offset, means.dark, means.lit, headShift);
                EXPECT_EQ(headShift, c.*shift) << "clamp " << clamp << " offset " << c.offset;
                EXPECT_NEAR(means.dark - bias, c.*shift, tolerance)
                    << "clamp " << clamp << " offset " << c.offset;
            }
        }
    }
};

// The offset tables of every pre-amp gain, channel and speed, with each value of the table keys
// `keys` (numbered 0 to 2 by pre-amp gain) replaced by `value`.
OrvelSim::CameraDescription WithGainTables(OrvelSim::CameraDescription camera,
                                           std::initializer_list<std::string_view> keys,
                                           const std::string& value) {
    for (OrvelSim::HeadStructureEntry& entry : camera.structure) {
        for (const std::string_view key : keys) {
            if (entry.key.starts_with(key) && entry.key.size() == key.size() + 1) {
                const auto values = std::ranges::count(entry.value, ',') + 1;
                entry.value = value;
                for (int more = 1; more < values; ++more) {
                    entry.value += "," + value;
                }
            }
        }
    }
    return camera;
}

class PciDoubledOffsetRangeTest : public PciReadoutChainTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return WithGainTables(
            WithGainTables(PciReadoutChainTest::Camera(), {"ChNormal", "ChMin", "ChMax"}, "5094"),
            {"ChRange"}, "8190");
    }
};

TEST_F(PciReadoutChainTest, TheBaselineOffsetMovesTheLevelOneCountPerCount) {
    // The figures the shifts were worked out from.
    const OrvelSim::CameraDescription camera = Description();
    ASSERT_EQ(camera.compensationDac.countsPerStep, 1.0);
    ASSERT_EQ(camera.compensationDac.zero, 2048.0);
    for (const char* key : {"ChNormal0", "ChNormal1", "ChNormal2", "ChMin0", "ChMin1", "ChMin2",
                            "ChMax0", "ChMax1", "ChMax2"}) {
        ASSERT_THAT(StructureFloats(camera, key), ::testing::Each(3047.0f)) << key;
    }
    for (const char* key : {"ChRange0", "ChRange1", "ChRange2"}) {
        ASSERT_THAT(StructureFloats(camera, key), ::testing::Each(4095.0f)) << key;
    }
    StartLitCamera();
    ExpectBaselineShifts(&BaselineCase::shift);
}

TEST_F(PciDoubledOffsetRangeTest, ADoubledOffsetRangeMovesTheLevelHalfACountPerCount) {
    StartLitCamera();
    ExpectBaselineShifts(&BaselineCase::doubledShift);
}

// The offset is a camera-type 2 setting: the USB head's camera refuses it and keeps its level.
TEST_F(UsbReadoutChainTest, TheOffsetIsNotAvailableAndLeavesTheLevel) {
    StartLitCamera();
    const double bias = Description().sensor.biasCounts;
    EXPECT_EQ(SetBaselineOffset(100), kNotAvailable);
    EXPECT_NEAR(Acquire().dark, bias, Tolerance(1e9));
}

struct ShippedHead {
    const char* file;
    std::size_t camera;  // index among the file's cameras
    bool pci;
};

std::ostream& operator<<(std::ostream& out, const ShippedHead& shipped) {
    return out << shipped.file << " camera " << shipped.camera;
}

// Every shipped camera with a head structure but the USB intensified CCD head of
// usb-intensified.ini (camera 1), which keeps structure version 20 for its board revision text:
// structures below version 28 have no page for the table.
constexpr ShippedHead kShippedHeads[] = {
    {"default.ini", 0, true},
    {"pci-lit.ini", 0, true},
    {"pci-795.ini", 0, true},
    {"pci-795-fast-clock.ini", 0, true},
    {"pci-cooled.ini", 0, true},
    {"pci-cooling-floor.ini", 0, true},
    {"pci-no-leds.ini", 0, true},
    {"pci-no-leds-weak-charge.ini", 0, true},
    {"pci-srn285.ini", 0, true},
    {"stray-light.ini", 0, true},
    {"two-cameras.ini", 1, true},
    {"two-cameras-lit.ini", 1, true},
    {"usb-emccd.ini", 0, false},
    {"usb-lit.ini", 0, false},
    {"two-cameras.ini", 0, false},
    {"usb-intensified.ini", 0, false},
    {"usb-kolm-xl.ini", 0, false},
    {"usb-tirel.ini", 0, false},
    {"usb-tirel-unregulated.ini", 0, false},
    {"usb-type21-1l.ini", 0, false},
    {"usb-type21-88.ini", 0, false},
    {"usb-type21-leds.ini", 0, false},
    {"usb-vexa-ultra.ini", 0, false},
    {"usb-vexa-ultra-stored-pattern.ini", 0, false},
    {"usb-two-channel.ini", 0, false},
};

std::vector<ShippedHead> ShippedHeadsOn(bool pci) {
    std::vector<ShippedHead> heads;
    std::ranges::copy_if(kShippedHeads, std::back_inserter(heads),
                         [pci](const ShippedHead& head) { return head.pci == pci; });
    return heads;
}

// A shipped camera brought up by Initialize over the fixture's detector.ini of an EMCCD head, by
// the shipped-camera fixture `Base` of its transport.
template <class Base>
class ShippedSensitivityTest : public Base, public ::testing::WithParamInterface<ShippedHead> {
protected:
    static OrvelSim::CameraDescription ShippedHeadCamera() {
        return ShippedCamera(GetParam().file, GetParam().camera);
    }

    // Each channel, amplifier and offered pre-amp gain the camera lists is selected and set up at
    // the amplifier's slowest speed, and the head's conversion taken: every speed of that
    // amplifier whose entry the head's table holds reports it through GetSensitivity (the head
    // converts alike at every speed), and every speed beyond the table's rows reports 0: a
    // generic head's table holds four rows of the combined speed list, so the fifth speed of a
    // Kolm head (10 MHz) has none.
    void ExpectEveryEntryIsTheHeadsConversion() {
        this->InitializeShippedCamera();
        ASSERT_NE(CurrentAcqData()->bVexa, 0);
        const ISensitivityTable* const table =
            SensitivityTableOf(CurrentAcqData()->GetCountConvert());
        ASSERT_NE(table, nullptr);
        mShape = table->GetSensitivityShape();
        int channels = 0, amplifiers = 0, gains = 0;
        ASSERT_EQ(GetNumberADChannels(&channels), kSuccess);
        ASSERT_EQ(GetNumberAmp(&amplifiers), kSuccess);
        ASSERT_EQ(GetNumberPreAmpGains(&gains), kSuccess);
        for (int channel = 0; channel < channels; ++channel) {
            ASSERT_EQ(SetADChannel(channel), kSuccess) << "channel " << channel;
            for (int amplifier = 0; amplifier < amplifiers; ++amplifier) {
                for (int gain = 0; gain < gains; ++gain) {
                    ExpectEverySpeedReportsTheConversion(channel, amplifier, gain);
                }
            }
        }
        std::printf("%d combinations with the head's conversion, %d beyond the table\n", mHeld,
                    mOutside);
        EXPECT_GT(mHeld, 0);
    }

private:
    // The gain set up at the amplifier's slowest speed, when the camera offers it there, and
    // every speed of the amplifier that offers it asked for its sensitivity.
    void ExpectEverySpeedReportsTheConversion(int channel, int amplifier, int gain) {
        const std::string where = "channel " + std::to_string(channel) + " amplifier " +
                                  std::to_string(amplifier) + " gain " + std::to_string(gain);
        int speeds = 0;
        ASSERT_EQ(GetNumberHSSpeeds(channel, amplifier, &speeds), kSuccess) << where;
        if (speeds == 0) {
            return;
        }
        int status = 0;
        ASSERT_EQ(IsPreAmpGainAvailable(channel, amplifier, speeds - 1, gain, &status), kSuccess)
            << where;
        if (status != 1) {
            return;
        }
        ASSERT_EQ(SetHSSpeed(amplifier, speeds - 1), kSuccess) << where;
        ASSERT_EQ(SetPreAmpGain(gain), kSuccess) << where;
        ASSERT_EQ(PrepareAcquisition(), kSuccess) << where;
        const double conversion = HeadConversion();
        for (int speed = 0; speed < speeds; ++speed) {
            ASSERT_EQ(IsPreAmpGainAvailable(channel, amplifier, speed, gain, &status), kSuccess)
                << where << " speed " << speed;
            if (status != 1) {
                continue;
            }
            const int32_t entry =
                CombinedEntryOfUsableSpeed(*CurrentAcqData(), channel, amplifier, speed);
            float sensitivity = -1.0f;
            EXPECT_EQ(GetSensitivity(channel, speed, amplifier, gain, &sensitivity), kSuccess);
            if (entry < 0 || entry >= mShape.rows || gain >= mShape.gains) {
                ++mOutside;
                EXPECT_EQ(sensitivity, 0.0f)
                    << where << " speed " << speed << ": entry " << entry << " past the table";
                continue;
            }
            ++mHeld;
            EXPECT_FLOAT_EQ(sensitivity, static_cast<float>(conversion))
                << where << " speed " << speed << " (entry " << entry << ")";
        }
    }

    // The electrons per count the head converts at now: its readout chain's figure for the gain
    // and output its registers select, or, where its chain gives none, the sensor's own.
    double HeadConversion() {
        const double chain = this->Head().CurrentConditions().electronsPerCount;
        return chain > 0.0 ? chain : ShippedHeadCamera().sensor.electronsPerCount;
    }

    TSensitivityShape mShape{};
    int mHeld = 0;
    int mOutside = 0;
};

// The PCI heads keep their structure on the device-81 medium, whose CDS page carries the table.
class ApiShippedPciSensitivityTest : public ShippedSensitivityTest<ApiShippedPciTest> {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedHeadCamera(); }
};

class ApiShippedUsbSensitivityTest : public ShippedSensitivityTest<ApiShippedUsbTest> {
protected:
    OrvelSim::CameraDescription UsbCamera() const override { return ShippedHeadCamera(); }
};

TEST_P(ApiShippedPciSensitivityTest, EveryEntryIsTheConversionTheHeadApplies) {
    ExpectEveryEntryIsTheHeadsConversion();
}

TEST_P(ApiShippedUsbSensitivityTest, EveryEntryIsTheConversionTheHeadApplies) {
    ExpectEveryEntryIsTheHeadsConversion();
}

INSTANTIATE_TEST_SUITE_P(Shipped, ApiShippedPciSensitivityTest,
                         ::testing::ValuesIn(ShippedHeadsOn(true)));
INSTANTIATE_TEST_SUITE_P(Shipped, ApiShippedUsbSensitivityTest,
                         ::testing::ValuesIn(ShippedHeadsOn(false)));

}  // namespace
}  // namespace OrvelTest
