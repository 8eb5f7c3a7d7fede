// The simulated cameras of sim/systems/ that the EM gain calibration meets, driven the way the
// calibration drives them: through the C API (Initialize, the I2C entry points on the head's own
// bus, SetImage, StartAcquisition, GetAcquiredData) and measured as it measures them, as the
// difference of the mean counts of its light window A and its dark window B.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/head/SimulatedHead.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"

namespace OrvelTest {
namespace {

constexpr uint32_t kAcquiring = 20072;

// First column, last column, first row, last row of the binned image, 0-based, inclusive.
struct Window {
    int firstColumn, lastColumn, firstRow, lastRow;
};

// The calibration's windows and binning for a camera model.
struct Readout {
    int hbin, vbin;
    Window a, b;
};

constexpr Readout kQU8C97{1, 64, {160, 223, 1, 6}, {288, 351, 1, 6}};
constexpr Readout kQU8C88{1, 128, {128, 383, 0, 7}, {640, 895, 0, 7}};
constexpr Readout kQU8C88Leds{1, 1, {128, 383, 0, 7}, {640, 895, 0, 7}};
constexpr Readout k1L{4, 512, {16, 31, 0, 1}, {144, 159, 0, 1}};

struct Exposure {
    float seconds;
    int accumulations;
    int emGain;  // 0: EM gain off; else a real gain (mode 2)
};

// The LED DAC (device 13 channel 2) and brightness (device 112 register 59), the two channels of
// the vertical-shift DAC (device 12) and the single-channel level (device 44 register 3).
constexpr uint8_t kLedDac = 13;
constexpr uint8_t kController = 112;
constexpr uint8_t kVerticalShiftDac = 12;
constexpr uint8_t kVerticalShiftLevel = 44;

// The calibration's C API calls on one initialised camera.
class CalibrationCamera {
public:
    explicit CalibrationCamera(int width, int height) : mWidth(width), mHeight(height) {}

    // A write on the head's own I2C bus, as the calibration makes it.
    static void WriteHead(uint8_t device, std::vector<uint8_t> bytes) {
        ASSERT_EQ(ovsys_EnableExternalI2CBus(0), kSuccess);
        ASSERT_EQ(I2CBurstWrite(device, static_cast<long>(bytes.size()), bytes.data()), kSuccess);
        ASSERT_EQ(ovsys_EnableExternalI2CBus(1), kSuccess);
    }
    static void SetLeds(int dac, int brightness) {
        WriteHead(kLedDac, {2, static_cast<uint8_t>(0x20 | (dac >> 8)), static_cast<uint8_t>(dac)});
        WriteHead(kController, {59, static_cast<uint8_t>(brightness)});
    }
    static void SetVerticalShiftChannels(int channel1, int channel2) {
        for (const auto& [channel, value] : {std::pair{1, channel1}, std::pair{2, channel2}}) {
            WriteHead(kVerticalShiftDac,
                      {static_cast<uint8_t>(channel), static_cast<uint8_t>(0x20 | (value >> 8)),
                       static_cast<uint8_t>(value)});
        }
    }
    static void SetVerticalShiftLevel(int level) {
        WriteHead(kVerticalShiftLevel, {3, static_cast<uint8_t>(level)});
    }

    // The settings the calibration's camera check leaves (read mode image, one kinetic scan of
    // accumulations, no frame transfer, slowest vertical speed, shutter closed).
    void SetUp() {
        ASSERT_EQ(SetADChannel(0), kSuccess);
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetAcquisitionMode(3), kSuccess);
        ASSERT_EQ(SetTriggerMode(0), kSuccess);
        ASSERT_EQ(SetAccumulationCycleTime(0.0f), kSuccess);
        ASSERT_EQ(SetFrameTransferMode(0), kSuccess);
        ASSERT_EQ(SetNumberKinetics(1), kSuccess);
        ASSERT_EQ(SetShutter(1, 2, 0, 0), kSuccess);
        int speeds = 0;
        ASSERT_EQ(GetNumberVSSpeeds(&speeds), kSuccess);
        ASSERT_EQ(SetVSSpeed(speeds - 1), kSuccess);
        ASSERT_EQ(SetHSSpeed(0, 0), kSuccess);
        ASSERT_EQ(SetEMAdvanced(1), kSuccess);
        ASSERT_EQ(ovsys_EnableFullEMRange(), kSuccess);
    }

    // Window A's mean minus window B's mean of one acquisition, per binned pixel.
    double Difference(const Readout& readout, const Exposure& exposure) {
        const int width = mWidth / readout.hbin;
        const int height = mHeight / readout.vbin;
        EXPECT_EQ(
            SetImage(readout.hbin, readout.vbin, 1, width * readout.hbin, 1, height * readout.vbin),
            kSuccess);
        EXPECT_EQ(SetExposureTime(exposure.seconds), kSuccess);
        EXPECT_EQ(SetNumberAccumulations(exposure.accumulations), kSuccess);
        if (exposure.emGain > 0) {
            EXPECT_EQ(SetEMGainMode(2), kSuccess);
        }
        EXPECT_EQ(SetEMCCDGain(exposure.emGain), kSuccess);
        EXPECT_EQ(StartAcquisition(), kSuccess);
        int status = kAcquiring;
        OrvelTest::WaitUntil([&] {
            EXPECT_EQ(GetStatus(&status), kSuccess);
            return status != static_cast<int>(kAcquiring);
        });
        EXPECT_NE(status, static_cast<int>(kAcquiring)) << "the acquisition never ended";
        mImage.assign(static_cast<std::size_t>(width) * height, 0);
        EXPECT_EQ(GetAcquiredData(mImage.data(), static_cast<unsigned long>(mImage.size())),
                  kSuccess);
        mImageWidth = width;
        return Mean(readout.a) - Mean(readout.b);
    }

    // The mean of a window of the last image.
    double Mean(const Window& window) const {
        double sum = 0.0;
        for (int row = window.firstRow; row <= window.lastRow; ++row) {
            for (int column = window.firstColumn; column <= window.lastColumn; ++column) {
                sum += mImage[static_cast<std::size_t>(row) * mImageWidth + column];
            }
        }
        return sum / ((window.lastColumn - window.firstColumn + 1) *
                      (window.lastRow - window.firstRow + 1));
    }

private:
    int mWidth, mHeight;
    int mImageWidth = 0;
    std::vector<int32_t> mImage;
};

std::string Item(unsigned int id) {
    char text[64] = {};
    EXPECT_EQ(ovsys_EEPRD(id, text), kSuccess) << "item " << id;
    return text;
}

int CameraType() {
    CapabilitiesRecord caps{};
    caps.Size = sizeof(caps);
    EXPECT_EQ(GetCapabilities(&caps), kSuccess);
    return static_cast<int>(caps.CameraType);
}

float SlowestVerticalSpeed() {
    int count = 0;
    EXPECT_EQ(GetNumberVSSpeeds(&count), kSuccess);
    float speed = 0.0f;
    EXPECT_EQ(GetVSSpeed(count - 1, &speed), kSuccess);
    return speed;
}

// A shipped PCI description's camera initialised through Initialize.
class PciCalibrationCameraTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera(File()); }
    virtual const char* File() const = 0;

    void SetUp() override {
        ApiPciTest::SetUp();
        WriteIni(kEmccdDetectorIni);
        ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
        const OrvelSim::SensorParameters& sensor = Camera().sensor;
        mCamera = std::make_unique<CalibrationCamera>(sensor.width, sensor.height);
        mCamera->SetUp();
    }
    void TearDown() override {
        ShutDown();
        TearDownSlots();
        ApiPciTest::TearDown();
    }

    CalibrationCamera& Cam() { return *mCamera; }

private:
    std::unique_ptr<CalibrationCamera> mCamera;
};

// A shipped USB description's camera, programmed, initialised through Initialize.
class UsbCalibrationCameraTest : public ApiUsbTest {
protected:
    virtual const char* File() const = 0;

    void SetUp() override {
        ApiUsbTest::SetUp();
        WriteIni(kEmccdDetectorIni);
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        const OrvelSim::CameraDescription camera = ShippedCamera(File());
        AttachCamera(camera, options);
        EnumerateCameraSystems();
        ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
        mCamera = std::make_unique<CalibrationCamera>(camera.sensor.width, camera.sensor.height);
        mCamera->SetUp();
    }
    void TearDown() override {
        ShutDown();
        TearDownSlots();
        ApiUsbTest::TearDown();
    }

    CalibrationCamera& Cam() { return *mCamera; }

private:
    std::unique_ptr<CalibrationCamera> mCamera;
};

class DefaultCameraTest : public PciCalibrationCameraTest {
    const char* File() const override { return "default.ini"; }
};
class StrayLightCameraTest : public PciCalibrationCameraTest {
    const char* File() const override { return "stray-light.ini"; }
};
class NoLedCameraTest : public PciCalibrationCameraTest {
    const char* File() const override { return "pci-no-leds.ini"; }
};
class Camera795Test : public PciCalibrationCameraTest {
    const char* File() const override { return "pci-795.ini"; }
};
class Camera795FastClockTest : public PciCalibrationCameraTest {
    const char* File() const override { return "pci-795-fast-clock.ini"; }
};
class Type21CameraTest : public UsbCalibrationCameraTest {
    const char* File() const override { return "usb-type21-88.ini"; }
};
class Type21OneLCameraTest : public UsbCalibrationCameraTest {
    const char* File() const override { return "usb-type21-1l.ini"; }
};
class LedCameraTest : public UsbCalibrationCameraTest {
    const char* File() const override { return "usb-type21-leds.ini"; }
};

// The EM gain register value the head's EM DAC holds now.
uint32_t EmRegisterValue(OrvelSim::SimulatedHead& head) {
    return head.CurrentConditions().emRegisterValue;
}

// The calibration writes the vertical-shift DAC channels 1 and 2 of device 12 (or register 3 of
// device 44) and the LED DAC channel 2 of device 13: none of them may move the EM gain, which the
// SDK writes where the head keeps it.
void ExpectCalibrationWritesLeaveTheEmGain(OrvelSim::SimulatedHead& head) {
    ASSERT_EQ(SetEMGainMode(0), kSuccess);
    ASSERT_EQ(SetEMCCDGain(150), kSuccess);
    const uint32_t gain = EmRegisterValue(head);
    EXPECT_GT(gain, 0u) << "the SDK's EM gain write reaches the head's EM DAC";
    CalibrationCamera::SetVerticalShiftChannels(4095, 4095);
    CalibrationCamera::SetVerticalShiftChannels(0, 0);
    CalibrationCamera::SetVerticalShiftLevel(255);
    CalibrationCamera::SetLeds(4095, 255);
    CalibrationCamera::SetLeds(0, 0);
    EXPECT_EQ(EmRegisterValue(head), gain);
}

class PciCameraOfFileTest : public PciCalibrationCameraTest,
                            public ::testing::WithParamInterface<const char*> {
    const char* File() const override { return GetParam(); }
};

TEST_P(PciCameraOfFileTest, CalibrationWritesLeaveTheEmGain) {
    ExpectCalibrationWritesLeaveTheEmGain(Head());
}

INSTANTIATE_TEST_SUITE_P(CalibrationCameras, PciCameraOfFileTest,
                         ::testing::Values("default.ini", "stray-light.ini", "pci-no-leds.ini",
                                           "pci-795.ini", "pci-795-fast-clock.ini"));

class UsbCameraOfFileTest : public UsbCalibrationCameraTest,
                            public ::testing::WithParamInterface<const char*> {
    const char* File() const override { return GetParam(); }
};

TEST_P(UsbCameraOfFileTest, CalibrationWritesLeaveTheEmGain) {
    ExpectCalibrationWritesLeaveTheEmGain(Head());
}

INSTANTIATE_TEST_SUITE_P(CalibrationCameras, UsbCameraOfFileTest,
                         ::testing::Values("usb-type21-88.ini", "usb-type21-1l.ini",
                                           "usb-type21-leds.ini"));

// Detection: LED DAC 4095 and brightness 255 over 30 ms, one accumulation, vertical binning 128;
// the darkness test divides the difference by the binning and sees light above the type-21
// threshold of 300. The EM gain write before each acquisition (device 13, channels 12 and 4) must
// leave the LED DAC on channel 2 as written.
TEST_F(LedCameraTest, LedsAtFullDriveFailTheDetectionDarknessTest) {
    CalibrationCamera::SetLeds(4095, 255);
    EXPECT_GT(Cam().Difference(kQU8C88, {0.03f, 1, 0}) / kQU8C88.vbin, 300.0);
    CalibrationCamera::SetLeds(4095, 0);
    EXPECT_LT(std::abs(Cam().Difference(kQU8C88, {1.0f, 1, 0}) / kQU8C88.vbin), 1.0)
        << "brightness 0 is dark";
}

// The LED set-up: ten accumulations of 5 ms at full resolution, 450 counts by the DAC at
// brightness 255 (well inside 0..4095), then 350 counts by the brightness. The SDK's set-up
// writes the head's own VS level (register 3 of device 44) before each acquisition; its charge
// adds about 4.5 counts to each figure of the LEDs' 1000 (DAC / 4095)^2 (brightness / 255).
TEST_F(LedCameraTest, LedSignalReaches450And350CountsInsideTheLedRanges) {
    struct Case {
        int dac, brightness;
        double counts, tolerance;
    };
    for (const Case c :
         {Case{4095, 255, 1004.5, 20.0}, Case{2735, 255, 450.6, 4.5}, Case{2735, 198, 350.9, 3.5},
          Case{2048, 255, 254.6, 5.0}, Case{2735, 0, 4.5, 2.0}}) {
        CalibrationCamera::SetLeds(c.dac, c.brightness);
        EXPECT_NEAR(Cam().Difference(kQU8C88Leds, {0.005f, 10, 0}), c.counts, c.tolerance)
            << "DAC " << c.dac << ", brightness " << c.brightness;
    }
}

// default.ini's camera has no LEDs: the detection's full drive (its device 13 channel 2 is the EM
// offset compensation) leaves the first darkness measurement dark at the mid level.
TEST_F(DefaultCameraTest, DarkAtFullLedDriveForItHasNoLeds) {
    CalibrationCamera::SetVerticalShiftChannels(2048, 0);
    CalibrationCamera::SetLeds(4095, 255);
    EXPECT_LT(std::abs(Cam().Difference(kQU8C97, {0.03f, 1, 0}) / kQU8C97.vbin), 1.0);
}

TEST_F(StrayLightCameraTest, LightOnTheLitHalfFailsTheFirstDarknessMeasurement) {
    CalibrationCamera::SetLeds(4095, 0);
    const double d = Cam().Difference(kQU8C97, {0.03f, 1, 0}) / kQU8C97.vbin;
    EXPECT_GT(d, 100.0);
    EXPECT_NEAR(d, 150.0, 5.0);
    // Left of the middle column lit, right of it bias only.
    EXPECT_NEAR(Cam().Mean({0, 255, 0, 7}), 500.0 + 64 * 150.0, 64 * 5.0);
    EXPECT_NEAR(Cam().Mean({256, 511, 0, 7}), 500.0, 2.0);
}

// The darkness test after the LED detection's writes: mid level on channel 1, 0 on channel 2,
// LED DAC 4095 and brightness 255 (no LEDs to light), three measurements and the refused-mode
// alternative.
TEST_F(NoLedCameraTest, DarkAtTheMidLevelInEveryDarknessMeasurement) {
    CalibrationCamera::SetVerticalShiftChannels(2048, 0);
    CalibrationCamera::SetLeds(4095, 255);
    for (const Exposure exposure : {Exposure{0.03f, 1, 0}, Exposure{1.0f, 1, 0},
                                    Exposure{1.0f, 1, 1000}, Exposure{5.0f, 1, 0}}) {
        EXPECT_LT(std::abs(Cam().Difference(kQU8C97, exposure) / kQU8C97.vbin), 10.0)
            << exposure.seconds << " s at EM gain " << exposure.emGain;
    }
}

// The vertical-shift set-up: ten accumulations, vertical binning 64, no EM gain; the charge rises
// smoothly as channel 1 falls, through the base signal of 125 counts.
TEST_F(NoLedCameraTest, VerticalShiftChargeReaches125CountsBelowTheMidLevel) {
    struct Case {
        int channel1, channel2;
        double low, high;
    };
    for (const Case c : {Case{2048, 0, -3.0, 5.0}, Case{1536, 0, 10.0, 30.0},
                         Case{1030, 0, 118.0, 132.0}, Case{0, 0, 240.0, 270.0}}) {
        CalibrationCamera::SetVerticalShiftChannels(c.channel1, c.channel2);
        const double counts = Cam().Difference(kQU8C97, {0.0f, 10, 0});
        EXPECT_GE(counts, c.low) << "channel 1 at " << c.channel1;
        EXPECT_LE(counts, c.high) << "channel 1 at " << c.channel1;
    }
}

TEST_F(Type21CameraTest, IdentityAndSizeOfAnAcceptedType21Camera) {
    EXPECT_EQ(CameraType(), 21);
    int width = 0;
    int height = 0;
    EXPECT_EQ(GetDetector(&width, &height), kSuccess);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 1024);
    EXPECT_EQ(Item(7), "QU8");
    EXPECT_NE(Item(8).find("88"), std::string::npos) << Item(8);
    EXPECT_NE(Item(79).find("mstr+"), std::string::npos) << Item(79);
    int version = 0;
    EXPECT_EQ(ovsys_EEPRD(2, &version), kSuccess);
    EXPECT_GE(version & 0xFF, 15);
    char name[32] = {};
    EXPECT_EQ(ovsys_GetChannelName(0, name), kSuccess);
    EXPECT_STRNE(name, "1L");
}

TEST_F(Type21OneLCameraTest, IdentityOfTheMstrx2CameraWithChannel1L) {
    EXPECT_EQ(CameraType(), 21);
    EXPECT_EQ(Item(7), "QU8");
    EXPECT_NE(Item(8).find("88"), std::string::npos) << Item(8);
    EXPECT_NE(Item(79).find("mstrx2"), std::string::npos) << Item(79);
    char name[32] = {};
    EXPECT_EQ(ovsys_GetChannelName(0, name), kSuccess);
    EXPECT_STREQ(name, "1L");
}

// The calibration raises the slowest-speed limit from 50 us in steps of 1 us until the slowest
// vertical speed is at least 50 us.
TEST_F(Camera795Test, SlowestVerticalSpeedReaches50usOnceTheLimitPasses51us) {
    float hs = 0.0f;
    EXPECT_EQ(GetHSSpeed(0, 0, 0, &hs), kSuccess);
    EXPECT_EQ(hs, 10.0f);
    EXPECT_NE(Item(8).find("795"), std::string::npos) << Item(8);
    struct Case {
        float limit, slowest;
    };
    for (const Case c : {Case{50.0f, 25.8f}, Case{51.0f, 25.8f}, Case{52.0f, 51.4f}}) {
        EXPECT_EQ(ovsys_SetSlowestVSSpeed(c.limit), kSuccess);
        EXPECT_NEAR(SlowestVerticalSpeed(), c.slowest, 0.01f) << "limit " << c.limit;
    }
    EXPECT_EQ(ovsys_EEReset(), kSuccess);
    EXPECT_NEAR(SlowestVerticalSpeed(), 13.0f, 0.01f);
}

TEST_F(Camera795FastClockTest, SlowestVerticalSpeedNeverReaches50us) {
    float hs = 0.0f;
    EXPECT_EQ(GetHSSpeed(0, 0, 0, &hs), kSuccess);
    EXPECT_EQ(hs, 10.0f);
    for (const float limit : {50.0f, 100.0f, 1000.0f}) {
        EXPECT_EQ(ovsys_SetSlowestVSSpeed(limit), kSuccess);
        EXPECT_LT(SlowestVerticalSpeed(), 50.0f) << "limit " << limit;
    }
}

// The 795 cameras carry no LEDs: their vertical-shift charge, read in blocks of 128 rows, is dark
// at the mid level and gives 125 counts near channel 1 = 1030.
TEST_F(Camera795Test, DarkAtTheMidLevelAndTheBaseSignalBelowIt) {
    CalibrationCamera::SetVerticalShiftChannels(2048, 0);
    EXPECT_LT(std::abs(Cam().Difference(kQU8C88, {1.0f, 1, 1000}) / kQU8C88.vbin), 10.0);
    CalibrationCamera::SetVerticalShiftChannels(1030, 0);
    EXPECT_NEAR(Cam().Difference(kQU8C88, {0.0f, 10, 0}), 125.0, 7.0);
}

// The counts of a type-21 head's own frames (its USB transport plays no part in them): the
// clock-induced charge that register 3 of device 44 drives, in the calibration's windows.
class Type21HeadTest : public ::testing::TestWithParam<const char*> {
protected:
    OrvelSimTest::FakeClock mClock;
    OrvelSim::SimulatedHead mHead{ShippedCamera(GetParam()), mClock.Function()};

    // The sensor settled at the EM fit temperature, where a real gain of 1000 is within reach.
    void CoolToFitTemperature() {
        mHead.Thermal().SetTarget(-65.0);
        mHead.Thermal().SetCoolerOn(true);
        mClock.AdvanceSeconds(3600.0);
        ASSERT_NEAR(mHead.Thermal().Temperature(), -65.0, 0.1);
    }

    void SetLevel(uint8_t level) {
        const uint8_t bytes[] = {3, level};
        ASSERT_EQ(mHead.Bus().Write(kVerticalShiftLevel, bytes), OrvelSim::I2CResult::Ack);
    }
    // The EM register at the value whose true gain now is nearest `gain`, written as the
    // SDK writes a product-17 head's EM gain (device 13: enable channel 12, inverted channel 4).
    void SetTrueGain(double gain) {
        const OrvelSim::EmGainLaw& law = mHead.Sensor().GainLaw();
        const double celsius = mHead.CurrentConditions().celsius;
        uint32_t best = 0;
        for (uint32_t x = 0; x <= 4095; ++x) {
            if (std::abs(law.Gain(x, celsius) - gain) < std::abs(law.Gain(best, celsius) - gain)) {
                best = x;
            }
        }
        const uint32_t inverted = 4095 - best;
        const uint8_t enable[] = {12, 0x2F, 0xFF};
        const uint8_t value[] = {4, static_cast<uint8_t>(0x20 | (inverted >> 8)),
                                 static_cast<uint8_t>(inverted)};
        ASSERT_EQ(mHead.Bus().Write(kLedDac, enable), OrvelSim::I2CResult::Ack);
        ASSERT_EQ(mHead.Bus().Write(kLedDac, value), OrvelSim::I2CResult::Ack);
        EXPECT_NEAR(law.Gain(mHead.CurrentConditions().emRegisterValue, celsius), gain,
                    gain * 0.01);
    }
    // Window A's mean minus window B's mean of one exposure of the whole 1024 x 1024 sensor.
    double Difference(const Readout& readout, float seconds, uint32_t accumulations) {
        OrvelSim::ExposureRequest request;
        request.area = {1, 1024, 1, 1024, readout.hbin, readout.vbin};
        request.exposureSeconds = seconds;
        request.accumulations = accumulations;
        const std::vector<uint32_t> frame = mHead.Expose(request);
        const int width = request.area.BinnedWidth();
        const auto mean = [&](const Window& w) {
            double sum = 0.0;
            for (int row = w.firstRow; row <= w.lastRow; ++row) {
                for (int column = w.firstColumn; column <= w.lastColumn; ++column) {
                    sum += frame[static_cast<std::size_t>(row) * width + column];
                }
            }
            return sum / ((w.lastColumn - w.firstColumn + 1) * (w.lastRow - w.firstRow + 1));
        };
        return mean(readout.a) - mean(readout.b);
    }
};

// The darkness test writes the middle of the level range (128; 189 on "1L" cameras, whose range
// starts at 124) and looks at 1 s with EM gain 1000 against the threshold of 300 per sensor row;
// the vertical-shift set-up then lowers the level to the base signal of 400 counts (ten
// accumulations, no EM gain).
TEST_P(Type21HeadTest, DarkAtTheMidLevelAndTheBaseSignalOf400CountsBelowIt) {
    const bool oneL = std::string(GetParam()).find("1l") != std::string::npos;
    const Readout& readout = oneL ? k1L : kQU8C88;
    const uint8_t middle = oneL ? 189 : 128;
    const uint8_t base = oneL ? 149 : 56;

    SetLevel(middle);
    const double atMiddle = Difference(readout, 0.0f, 10);
    EXPECT_LT(atMiddle, 300.0) << "well below the base signal";
    CoolToFitTemperature();
    SetTrueGain(1000.0);
    EXPECT_LT(std::abs(Difference(readout, 1.0f, 1) / readout.vbin), 200.0);
    SetTrueGain(1.0);
    SetLevel(base);
    EXPECT_NEAR(Difference(readout, 0.0f, 10), 400.0, 12.0);
    SetLevel(0);
    EXPECT_GT(Difference(readout, 0.0f, 10), 440.0) << "the level range reaches past the target";
}

INSTANTIATE_TEST_SUITE_P(CalibrationCameras, Type21HeadTest,
                         ::testing::Values("usb-type21-88.ini", "usb-type21-1l.ini"));

}  // namespace
}  // namespace OrvelTest
