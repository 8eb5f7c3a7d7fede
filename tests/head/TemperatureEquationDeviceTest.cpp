// The temperature device chain of a head with temperature circuit version 1, put together as the
// head controller's set-up does (sensor 24 read through a 4-bit shift, set point 65 written after
// register 48), with the equations the simulated head's own structure declares: readings and
// set points agree with the simulated head within the encoding's resolution.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "head/Converter.h"
#include "head/Equation.h"
#include "head/HeadData.h"
#include "head/I2CEquationReader.h"
#include "head/I2CEquationWriter.h"
#include "head/TemperatureIndependentReaderWriter.h"
#include "settings/AcqData.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimI2CInterface.h"
#include "support/SimulatedHeadController.h"

namespace {

using namespace OrvelSim;

// These tests run a real reader, writer, equations and converters against a simulated head, so a
// temperature passes through coding, bus transfer and decoding in both directions. The fixture
// builds the head, then the bus over it, then the chain over the bus, and only afterwards loads
// the equation coefficients into the chain. Simulated time stands still until a test advances it,
// which lets the thermal model settle without waiting.
constexpr int32_t kKolmXL = 22;  // a head whose cooler is switched at device 112
constexpr uint8_t kFirstTemperatureCircuitStructure = 33;
constexpr uint8_t kSensor = 24;
constexpr uint8_t kSetPoint = 65;
constexpr uint8_t kSensorConfiguration = 136;

// The two codecs differ on purpose. The reading has steps of 0.0625 from -200 up to code 4095,
// which is 55.9375; the set point has steps of 0.01 from -300 up to code 65535, which is 355.35.
CameraDescription EquationHead(TemperatureCodec reading, TemperatureCodec setPoint) {
    CameraDescription camera;
    camera.section = "Camera1";
    camera.transport = Transport::Usb;
    camera.productId = kKolmXL;
    camera.eepromMedium = EepromMedium::Usb81;
    camera.structureVersion = kFirstTemperatureCircuitStructure;
    camera.temperature.path = TemperaturePath::Equation;
    camera.temperature.codec = reading;
    camera.temperature.setPointCodec = setPoint;
    // Noise would add to the coding error and break the half-step tolerances used below.
    camera.temperature.readingNoiseCelsius = 0.0;
    return camera;
}

// The chain the head controller owns: two equations, two converters, reader, writer, device.
struct TemperatureChain {
    // The reader and writer work through the addresses of the equations and converters, so
    // coefficients set after construction take effect without rebuilding the chain. Those members
    // are declared first, which makes them exist before the reader and writer and outlive them.
    explicit TemperatureChain(TI2CInterface& bus)
        : reader(&bus, &readEquation, &readConverter, kSensor, 0, 2),
          writer(&bus, &writeEquation, &writeConverter, kSetPoint, true, 48, 2),
          device(&reader, &writer) {}

    TEquationLinear readEquation;
    TEquationLinear writeEquation;
    // The 12-bit code sits in the upper bits of a two-byte word; shifting right by 4 brings it
    // back to 0 to 4095.
    TConverterShiftRight readConverter{4};
    TConverterRangeCheck writeConverter{16};
    TI2CEquationReader reader;
    TI2CEquationWriter writer;
    TTemperatureIndependentReaderWriter device;
};

class TemperatureEquationDevice : public ::testing::Test {
protected:
    // Must run before any other helper, because the three pointers are null until then. A failed
    // assertion here returns only from this function, not from the calling test.
    void Start(const CameraDescription& camera) {
        // The clock callback holds its own share of the counter, so it stays valid even though the
        // counter member is destroyed before the head.
        head = std::make_unique<SimulatedHead>(camera, [now = mNow] { return now->load(); });
        bus = std::make_unique<OrvelTest::SimI2CInterface>(*head);
        chain = std::make_unique<TemperatureChain>(*bus);
        const uint8_t configuration[] = {kSensorConfiguration};
        ASSERT_EQ(bus->BlockWrite(kSensor, 1, configuration), TI2CInterface::kSuccess);
    }

    // The head data's equations, read from the head's structure EEPROM as a load does.
    void TakeEquationsFromTheHeadData() {
        OrvelTest::SimulatedHeadController controller(*head);
        TAcqData acqData;
        THeadData record(controller, acqData);
        ASSERT_EQ(record.GetTemperatureCircuitVersion(), 1);
        ASSERT_EQ(record.LoadFromUSBEEPROM(false), THeadData::kLoaded);
        const THeadDescription& d = record.Description;
        // Slope first, then offset. The controller and record are local to this function; only the
        // coefficients are carried over into the chain.
        chain->readEquation.SetCoefficients(d.TempDACGetM, d.TempDACGetC);
        chain->writeEquation.SetCoefficients(d.TempDACSetM, d.TempDACSetC);
    }

    // The clock counts microseconds, so 3600 seconds add 3,600,000,000.
    void AdvanceSeconds(double seconds) { *mNow += static_cast<uint64_t>(seconds * 1e6); }

    void SwitchCoolerOn() {
        ASSERT_EQ(bus->Write(SimulatedHead::kControllerAddress, SimulatedHead::kRegisterCooler, 1),
                  TI2CInterface::kSuccess);
    }

    // Members are destroyed in reverse order, so the chain goes before the bus it uses and the bus
    // before the head.
    std::unique_ptr<SimulatedHead> head;
    std::unique_ptr<OrvelTest::SimI2CInterface> bus;
    std::unique_ptr<TemperatureChain> chain;

private:
    std::shared_ptr<std::atomic<uint64_t>> mNow = std::make_shared<std::atomic<uint64_t>>(0);
};

TEST_F(TemperatureEquationDevice, ReadsAndSetsTemperaturesWithinTheEncodingsResolution) {
    const TemperatureCodec reading{-200.0, 0.0625, 4095};
    const TemperatureCodec setPoint{-300.0, 0.01, 65535};
    Start(EquationHead(reading, setPoint));
    TakeEquationsFromTheHeadData();

    double temperature = 0.0;
    ASSERT_EQ(chain->device.GetTemperature(&temperature), 0);
    // Rounding to the nearest code can be off by half a step, 0.03125; the small extra term
    // absorbs floating-point error.
    EXPECT_NEAR(temperature, head->Thermal().Temperature(), reading.slope / 2 + 1e-5);

    // The targets cool, cool further and then warm up. For -85.37 the set-point code is (-85.37 +
    // 300) / 0.01 = 21463.
    for (const double target : {-60.0, -85.37, 15.0}) {
        ASSERT_EQ(chain->device.SetTemperature(target), 0) << target;
        // A whole step is allowed here, so a code that is truncated instead of rounded still
        // passes.
        EXPECT_NEAR(head->Thermal().Target(), target, setPoint.slope + 1e-5) << target;
        SwitchCoolerOn();
        // An hour of simulated time lets the temperature settle, so the next reading can be
        // compared with the target itself.
        AdvanceSeconds(3600.0);
        ASSERT_EQ(chain->device.GetTemperature(&temperature), 0);
        EXPECT_NEAR(temperature, target, reading.slope / 2 + setPoint.slope + 1e-5) << target;
    }
    double unused = 0.0;
    EXPECT_EQ(chain->device.GetSetPoint(&unused), 1) << "the set-up gives no set-point reader";
}

TEST_F(TemperatureEquationDevice, SetPointOutsideTheDacFailsAndLeavesTheTarget) {
    Start(EquationHead({-200.0, 0.0625, 4095}, {-300.0, 0.01, 65535}));
    TakeEquationsFromTheHeadData();
    ASSERT_EQ(chain->device.SetTemperature(-40.0), 0);
    // Clearing the log drops the transfers of the set-up and of the accepted set point, so an
    // empty log proves that the refused ones sent nothing, not even the selection of register 48.
    head->Bus().Log().Clear();
    // (-301 + 300) / 0.01 gives code -100, and 400 gives code 70000; both lie outside 16 bits.
    EXPECT_EQ(chain->device.SetTemperature(-301.0), 1);  // below code 0
    EXPECT_EQ(chain->device.SetTemperature(400.0), 1);   // above code 65535
    EXPECT_TRUE(head->Bus().Log().Transfers().empty());
    EXPECT_NEAR(head->Thermal().Target(), -40.0, 0.01 + 1e-5);
}

TEST_F(TemperatureEquationDevice, HeadWithoutDeclaredEquationsNeverWritesAnInfiniteSetPoint) {
    Start(EquationHead({-200.0, 0.0625, 4095}, {-300.0, 0.01, 65535}));
    chain->writeEquation.SetCoefficients(0.0, 0.0);  // what a head data of zeros would declare
    head->Bus().Log().Clear();
    // Where the slope is a divisor, -60 / 0 is infinite while 0 / 0 is not a number. The second
    // kind fails every ordered comparison, so a range check has to refuse it separately from the
    // first.
    EXPECT_EQ(chain->device.SetTemperature(-60.0), 1);
    EXPECT_EQ(chain->device.SetTemperature(0.0), 1);
    EXPECT_TRUE(head->Bus().Log().Transfers().empty());
}

TEST_F(TemperatureEquationDevice, UnansweredSensorFailsTheReading) {
    Start(EquationHead({-200.0, 0.0625, 4095}, {-300.0, 0.01, 65535}));
    TakeEquationsFromTheHeadData();
    // The fault is set after the equations are loaded and applies to the sensor's address alone.
    head->Faults().SetI2CNack(kSensor, true);
    double temperature = 99.0;
    EXPECT_EQ(chain->device.GetTemperature(&temperature), 1);
    // The starting value of 99 must survive, which shows that a failed reading does not write to
    // the output.
    EXPECT_EQ(temperature, 99.0);
}

}  // namespace
