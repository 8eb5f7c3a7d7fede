// Cooling through a real head controller: the mailbox head's set point and reading scale, its
// status band and rate-control command against the simulated PCI head; the register heads'
// rate-control ramp, trip and failed readings against simulated USB heads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "head/MicroSimulation.h"
#include "support/ResultCodes.h"
#include "util/Clock.h"

namespace {

using OrvelSim::I2CTransfer;
using OrvelSim::TemperatureCodec;
using OrvelSim::TemperaturePath;
using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;

// Two fixtures drive the same temperature calls over different paths. The mailbox tests set a
// range, send a target and check the code that the simulated head recorded, or override its answer
// and check the reading. The register tests build a USB head at a chosen ambient temperature and
// judge the controller by its bus traffic and kept target. In both, GetTemperature returns a
// status and fills in the reading, and -999 serves as the target for "off" as well as the mark of
// a missing reading.
constexpr uint32_t kCoolerOff = 20034;
constexpr uint32_t kStabilised = 20036;
constexpr uint32_t kNotReached = 20037;
constexpr uint32_t kOutOfRange = 20038;
constexpr uint8_t kControl = 112;
constexpr uint8_t kCoolerRegister = 176;
constexpr uint8_t kController8Bit = 0x4C;

class MailboxCoolingTest : public MicroPciTest {
protected:
    // The maximum comes first. The range must be set before targets are sent, because it fixes the
    // scale: the maximum maps to code 0 and the minimum to 255.
    Micro& Cooled(int32_t maximum, int32_t minimum) {
        Micro& micro = OpenMicro();
        micro.SetTemperatureRange(maximum, minimum);
        return micro;
    }
    OrvelSim::HeadRecords Records() { return Head().Commands().Records(); }
    void Answer(uint32_t code) { Head().Commands().OverrideTemperatureCode(code); }
};

TEST_F(MailboxCoolingTest, TargetsScaleOverTheRange) {
    Micro& micro = Cooled(20, -80);
    EXPECT_EQ(micro.SetTemperature(-30), kSuccess);
    // -30 lies 50 degrees below the maximum of a 100 degree range, so the code is 255 * 50 / 100 =
    // 127.5, cut to 127.
    EXPECT_EQ(Records().setPointCode, 127u);
    // The "off" target is exempt from the range check and is not scaled: the head receives its
    // magnitude, 999.
    EXPECT_EQ(micro.SetTemperature(-999), kSuccess);
    EXPECT_EQ(Records().setPointCode, 999u);
    EXPECT_EQ(micro.GetTargetTemperature(), -999);
}

TEST_F(MailboxCoolingTest, RefusedTargetChangesNothing) {
    Micro& micro = Cooled(20, -80);
    ASSERT_EQ(micro.SetTemperature(-30), kSuccess);
    // One degree beyond either end is enough for a refusal. The earlier target and the head's code
    // must both survive it.
    EXPECT_EQ(micro.SetTemperature(-81), kOutOfRange);
    EXPECT_EQ(micro.SetTemperature(21), kOutOfRange);
    EXPECT_EQ(micro.GetTargetTemperature(), -30);
    EXPECT_EQ(Records().setPointCode, 127u);
}

TEST_F(MailboxCoolingTest, ReadingsScaleAndBadCodesAreNoReading) {
    Micro& micro = Cooled(20, -80);
    ASSERT_EQ(micro.SetTemperature(-60), kSuccess);
    // A code turns into 20 + 100 * (code / -255), so 0 gives the maximum and 255 the minimum. The
    // target is -60, and 255 reads 20 degrees below it: the band applies on both sides. Code 256
    // does not fit the scale and counts as no reading, not as a colder temperature.
    const struct {
        uint32_t code;
        float reading;
        uint32_t status;
    } cases[] = {
        {0, 20.0f, kNotReached},
        {255, -80.0f, kNotReached},
        {210, 20.0f + 100.0f * (210.0f / -255.0f), kStabilised},  // -62.35: d = -2
        {191, 20.0f + 100.0f * (191.0f / -255.0f), kNotReached},  // -54.90: d = 5
        {256, -999.0f, kCoolerOff},
    };
    for (const auto& c : cases) {
        Answer(c.code);
        // Reset for each case, so that a value left over from the previous one cannot pass.
        float reading = 0.0f;
        EXPECT_EQ(micro.GetTemperature(reading), c.status) << c.code;
        EXPECT_FLOAT_EQ(reading, c.reading) << c.code;
    }
}

TEST_F(MailboxCoolingTest, FailedCommandIsNoReading) {
    Micro& micro = Cooled(20, -80);
    // Raised after the setup, so that only the temperature query meets the wrong echo.
    Head().Faults().mailboxWrongEcho = true;
    float reading = 0.0f;
    EXPECT_EQ(micro.GetTemperature(reading), kCoolerOff);
    EXPECT_EQ(reading, -999.0f);
}

TEST_F(MailboxCoolingTest, SensorSettlesAtTheTarget) {
    Micro& micro = Cooled(20, -120);  // the simulated head's own scale
    ASSERT_EQ(micro.SetTemperature(-60), kSuccess);
    // 600000 ms over ten time constants is 60 s each, after which about 0.005 % of the starting
    // difference is left.
    OrvelUtility::SdkClock::Sleep(600000);  // ten time constants of camera time
    float reading = 0.0f;
    EXPECT_EQ(micro.GetTemperature(reading), kStabilised);
    // One code step on this scale is 140 / 255, about 0.55 degrees, so a tolerance of one degree
    // allows for the rounding of target and reading.
    EXPECT_NEAR(reading, -60.0f, 1.0f);
}

TEST_F(MailboxCoolingTest, RateControlCommand) {
    Micro& micro = Cooled(20, -80);
    // Steps of 0.5, 101 and NaN are not accepted and become 10. The period is 20000000 divided by
    // the kept step, so 4 gives 5000000. The threshold is scaled like a target: 10 gives 25.5, cut
    // to 25. The getter still returns -90 in the last row, although the head is sent the code of 0
    // degrees, 51.
    const struct {
        float step;
        int32_t threshold;
        float keptStep;
        uint32_t period;
        uint32_t code;
    } cases[] = {
        {0.5f, 10, 10.0f, 2000000, 25},
        {std::numeric_limits<float>::quiet_NaN(), 10, 10.0f, 2000000, 25},
        {101.0f, -30, 10.0f, 2000000, 127},
        {4.0f, -90, 4.0f, 5000000, 51},  // a threshold off the range counts as 0 for the head
    };
    for (const auto& c : cases) {
        EXPECT_EQ(micro.WriteTemperatureSetPoint(c.step, c.threshold, true), kSuccess);
        EXPECT_EQ(micro.GetTemperatureRateStep(), c.keptStep);
        EXPECT_EQ(micro.GetTemperatureRateThreshold(), c.threshold);
        // An ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(Records().rateControl.has_value());
        EXPECT_EQ((*Records().rateControl)[0], c.period) << c.step;
        EXPECT_EQ((*Records().rateControl)[1], c.code) << c.step;
    }
    EXPECT_TRUE(micro.IsTemperatureRateControlOn());
}

TEST_F(MailboxCoolingTest, EmptyRangeNeverDivides) {
    // Maximum and minimum are equal, so the scale's divisor would be zero. Target and threshold
    // must both come out as code 0.
    Micro& micro = Cooled(20, 20);
    EXPECT_EQ(micro.SetTemperature(20), kSuccess);
    EXPECT_EQ(Records().setPointCode, 0u);
    EXPECT_EQ(micro.WriteTemperatureSetPoint(2.0f, 20, true), kSuccess);
    EXPECT_EQ((*Records().rateControl)[1], 0u);
}

// --- Register heads ---

class RegisterCoolingTest : public MicroUsbTest {
protected:
    // A USB head of `productId` on the 8-bit path whose sensor sits at `ambient` with the cooler
    // off, reading without noise; the controller treats it as a register head.
    Micro& RegisterHead(int32_t productId, double ambient) {
        OrvelSim::CameraDescription description = OrvelTest::MicroUsbCamera(productId);
        description.temperature.path = TemperaturePath::Register8Bit;
        description.temperature.codec = TemperatureCodec{26.54, -0.649, 255};
        // Without noise the ramp's results depend on the ambient temperature alone and can be
        // compared exactly.
        description.temperature.readingNoiseCelsius = 0.0;
        description.temperature.ambientCelsius = ambient;
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(description, options);
        Micro& micro = MakeMicro();
        micro.SetEMCCDHead(true);
        return micro;
    }
    // Counts switch commands to the cooler, on or off alike. The length is tested before the first
    // byte is used, so an empty write is never indexed.
    std::size_t CoolerWrites() {
        std::size_t count = 0;
        for (const auto& bytes : WritesTo(Traffic(), kControl)) {
            // Two bytes: a register write, not the pointer write of a read.
            count += bytes.size() == 2 && bytes[0] == kCoolerRegister ? 1 : 0;
        }
        return count;
    }
    // Counts only the read direction, so a pointer write that precedes a read does not add to the
    // number.
    std::size_t SensorReads() {
        std::size_t count = 0;
        for (const I2CTransfer& transfer : Traffic()) {
            count += transfer.address == kController8Bit &&
                             transfer.direction == I2CTransfer::Direction::Read
                         ? 1
                         : 0;
        }
        return count;
    }
};

TEST_F(RegisterCoolingTest, RampMovesOneStepPerCall) {
    // With a step of 2 and a threshold of 10, the kept target is the value written in this call,
    // not the one requested. From -50 an "off" request gives -48. At 8.5 the threshold is only 1.5
    // away, less than a step, so the cooler may go off.
    const struct {
        double ambient;
        int32_t requested;
        int32_t written;
    } cases[] = {
        {20.0, -60, 10},     // down to the threshold first
        {9.0, -60, 6},       // then a step at a time
        {-59.0, -60, -60},   // within a step: the target
        {-50.0, -999, -48},  // switching off warms a step, the cooler stays on
        {8.5, -999, -999},   // within a step of the threshold: off
    };
    for (const auto& c : cases) {
        Micro& micro = RegisterHead(12, c.ambient);
        // Rate control has to be on before the target is set, otherwise there is no ramp to
        // observe.
        ASSERT_EQ(micro.WriteTemperatureSetPoint(2.0f, 10, true), kSuccess);
        EXPECT_EQ(micro.SetTemperature(c.requested), kSuccess) << c.ambient;
        EXPECT_EQ(micro.GetTargetTemperature(), c.written) << c.ambient;
    }
}

TEST_F(RegisterCoolingTest, TripSwitchesOffOnceWithoutAReading) {
    Micro& micro = RegisterHead(13, 20.0);
    ASSERT_EQ(micro.WriteTemperatureSetPoint(2.0f, 10, true), kSuccess);
    ASSERT_EQ(micro.SetTemperature(-60), kSuccess);
    Head().Faults().overTemperature = true;
    // Drops the writes of the setup, so that the single cooler write counted below comes from
    // GetTemperature itself.
    Head().Bus().Log().Clear();
    float reading = 0.0f;
    EXPECT_EQ(micro.GetTemperature(reading), kCoolerOff);
    EXPECT_EQ(reading, -999.0f);
    EXPECT_EQ(CoolerWrites(), 1u);
    EXPECT_EQ(SensorReads(), 0u);
    EXPECT_EQ(micro.GetTargetTemperature(), -999);
}

TEST_F(RegisterCoolingTest, NoReadingIsCoolerOffNotTheKeptStatus) {
    Micro& micro = RegisterHead(12, 20.0);
    // Puts a known status in place, so that the first query can be seen to return it together with
    // a good reading.
    micro.SetTemperatureStatus(kStabilised);
    float reading = 0.0f;
    EXPECT_EQ(micro.GetTemperature(reading), kStabilised);
    EXPECT_NEAR(reading, 20.0f, 0.4f);
    // From here the sensor's controller does not acknowledge. `reading` still holds about 20, so
    // finding -999 proves that the failed query overwrote it.
    Head().Faults().SetI2CNack(kController8Bit, true);
    EXPECT_EQ(micro.GetTemperature(reading), kCoolerOff);
    EXPECT_EQ(reading, -999.0f);
}

TEST_F(RegisterCoolingTest, RateControlStepsAsideWithoutAReading) {
    Micro& micro = RegisterHead(13, 20.0);
    ASSERT_EQ(micro.WriteTemperatureSetPoint(2.0f, 10, true), kSuccess);
    ASSERT_EQ(micro.SetTemperature(-60), kSuccess);
    Head().Faults().SetI2CNack(kController8Bit, true);
    Head().Bus().Log().Clear();
    // With a reading this request would warm the sensor by a step and leave the cooler on. Without
    // one there is no temperature to step from, so "off" must go out at once.
    micro.SetTemperature(-999);
    EXPECT_EQ(micro.GetTargetTemperature(), -999);
    const auto writes = WritesTo(Traffic(), kControl);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (std::vector<uint8_t>{kCoolerRegister, 0}));  // off
}

TEST_F(RegisterCoolingTest, RefusedTargetLeavesTargetAndCoolerAlone) {
    Micro& micro = RegisterHead(13, 20.0);
    ASSERT_EQ(micro.SetTemperature(-40), kSuccess);
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.SetTemperature(-81), kOutOfRange);
    EXPECT_EQ(micro.GetTargetTemperature(), -40);
    // The refusal is decided before any bus access, so not even a read may appear.
    EXPECT_TRUE(Traffic().empty());
}

TEST(Thermistor, CodesAtTheEndsReadAbsoluteZero) {
    // Both end codes give this one value, far below the working range, so it cannot be taken for a
    // real sensor temperature.
    EXPECT_EQ(Micro::ThermistorTemperatureFromCode(0), -273.0f);
    EXPECT_EQ(Micro::ThermistorTemperatureFromCode(255), -273.0f);
    // A code and its temperature agree within a code step in the working range.
    for (const float t : {-40.0f, -10.0f, 0.0f, 20.0f}) {
        // The code is a single byte, so the way there and back loses a fraction of a degree or
        // more, hence the wide tolerance.
        const uint8_t code = Micro::ThermistorCodeFromTemperature(t);
        EXPECT_NEAR(Micro::ThermistorTemperatureFromCode(code), t, 1.5f) << t;
    }
}

}  // namespace
