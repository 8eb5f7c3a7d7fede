// The head controller's temperature paths against the simulated head: the converter resolution
// and set-point codes, the 8-, 12- and 16-bit register transfers as they appear on the bus and
// as the head's thermal model takes them, and the equation temperature device.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "head/MicroSimulation.h"
#include "head/TemperatureDevice.h"
#include "support/ResultCodes.h"
#include "util/CriticalSection.h"

namespace {

using OrvelSim::I2CTransfer;
using OrvelSim::TemperatureCodec;
using OrvelSim::TemperaturePath;
using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;

// The answer of a transfer whose head, kind or direction has no path. The tests pair it with an
// empty bus log and an unchanged value.
constexpr uint32_t kNoPath = 20081;
// The kind that both reads the sensor and writes the set point. The 8-bit path also reads kinds 1
// and 3 but refuses to write them.
constexpr int32_t kTemperature = 0;

// The USB Quell converter: tenths of a kelvin over 3300/4095 mV steps.
constexpr TemperatureCodec kQuellCodec{-273.16, 0.08058608, 4095};
// The 8-bit controller of EMCCD heads: degrees = 26.54 - 0.649 x code.
constexpr TemperatureCodec kController8BitCodec{26.54, -0.649, 255};
// A 16-bit converter with the coefficients the head description gives the host.
constexpr TemperatureCodec kCodec16Bit{-100.0, 0.01, 65535};

OrvelSim::CameraDescription TemperatureHead(int32_t productId, TemperaturePath path,
                                            TemperatureCodec codec) {
    OrvelSim::CameraDescription description = OrvelTest::MicroUsbCamera(productId);
    description.temperature.path = path;
    description.temperature.codec = codec;
    // Without noise a reading can be compared with the thermal model to within one converter step.
    description.temperature.readingNoiseCelsius = 0.0;
    return description;
}

// Keeps whole transfers for one address in bus order, so a test can count accesses and not just
// compare written bytes.
std::vector<I2CTransfer> TransfersWith(const std::vector<I2CTransfer>& traffic, uint8_t address) {
    std::vector<I2CTransfer> found;
    for (const auto& transfer : traffic) {
        if (transfer.address == address) {
            found.push_back(transfer);
        }
    }
    return found;
}

// True when another thread can take the camera's I2C lock now.
bool TemperatureLockIsFree(int32_t cameraIndex) {
    bool taken = false;
    // The attempt is made on a second thread because a lock that its owner may enter again would
    // be granted to the test's own thread even if the call had left it held.
    std::thread other([&] {
        OrvelUtility::TAutoOrvelCriticalSection lock(&Micro::TemperatureLock(cameraIndex));
        taken = true;
    });
    other.join();
    return taken;
}

class MicroTemperatureUsbTest : public MicroUsbTest {
protected:
    // Attaches a new simulated camera and makes a controller for it, so one test can go through
    // several heads. The log is cleared last, which keeps the traffic of bringing the controller
    // up out of the tests' bus checks.
    Micro& MicroWithHead(int32_t productId, TemperaturePath path, TemperatureCodec codec) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(TemperatureHead(productId, path, codec), options);
        Micro& micro = MakeMicro();
        Head().Bus().Log().Clear();
        return micro;
    }
};

// Product 15 goes by its card code: the first two letters must be "AA" in either case, and the
// EMCCD flag does not help a code that fails. Products 17, 18 and 26 give 16 bits without the
// flag, while 12 and 14 need it for 8. The simulated head has the 8-bit path in all rows, so the
// answer follows the product, code and flag.
TEST_F(MicroTemperatureUsbTest, ResolutionFollowsTheHeadFamilyAndCardCode) {
    const struct {
        int32_t productId;
        const char* cardCode;
        bool emccdHead;
        int32_t bits;
    } cases[] = {
        {15, "aA", false, 12},  {15, "AAx", true, 12}, {15, "Ab", true, 0}, {15, "A", true, 0},
        {15, nullptr, true, 0}, {17, "", false, 16},   {18, "", false, 16}, {26, "", false, 16},
        {12, "AA", true, 8},    {12, "AA", false, 0},  {14, "", true, 8},
    };
    for (const auto& c : cases) {
        Micro& micro =
            MicroWithHead(c.productId, TemperaturePath::Register8Bit, kController8BitCodec);
        micro.SetControllerCardCode(c.cardCode);
        micro.SetEMCCDHead(c.emccdHead);
        EXPECT_EQ(micro.GetTemperatureADCBits(), c.bits)
            << c.productId << " " << (c.cardCode ? c.cardCode : "null");
    }
}

TEST_F(MicroTemperatureUsbTest, ControllerCardCodeKeepsThreeCharacters) {
    Micro& micro = MicroWithHead(15, TemperaturePath::Adc12Bit, kQuellCodec);
    micro.SetControllerCardCode("AAB7");
    EXPECT_STREQ(micro.GetControllerCardCode(), "AAB");
    // A shorter code after a longer one must leave nothing of "AAB" behind.
    micro.SetControllerCardCode("a");
    EXPECT_STREQ(micro.GetControllerCardCode(), "a");
}

TEST_F(MicroTemperatureUsbTest, SetPointCodesAreTruncatedAndLimitedToTheConverter) {
    {
        Micro& quell = MicroWithHead(15, TemperaturePath::Adc12Bit, kQuellCodec);
        quell.SetControllerCardCode("aA");
        EXPECT_EQ(quell.TemperatureToRaw(-20.0f), 3141);  // 253.16 x 10 / 0.8058608
        // -300 lies below the converter's zero of -273.16, so the quotient is negative and is held
        // at 0. At 200 degrees the quotient is about 5871 and is held at 4095.
        EXPECT_EQ(quell.TemperatureToRaw(-300.0f), 0);
        EXPECT_EQ(quell.TemperatureToRaw(200.0f), 4095);
        quell.SetControllerCardCode("Ab");
        EXPECT_EQ(quell.TemperatureToRaw(-20.0f), 0) << "no converter: no code";
    }
    {
        Micro& vexa = MicroWithHead(17, TemperaturePath::Adc16Bit, kCodec16Bit);
        // The last two coefficients are the set point's gain and offset: (-80 + 100) / 0.01 =
        // 2000. By the same sum -200 gives -10000 and 600 gives 70000, which the next checks
        // expect held at 0 and 65535.
        vexa.SetEquationCoefficients(1.0f, 0.0f, 0.01f, -100.0f);
        EXPECT_EQ(vexa.TemperatureToRaw(-80.0f), 2000);
        EXPECT_EQ(vexa.TemperatureToRaw(-200.0f), 0);
        EXPECT_EQ(vexa.TemperatureToRaw(600.0f), 65535);
        // With a zero gain the quotient for -80 is 20 / 0, which is infinite in floating point,
        // and for -100 it is 0 / 0, which is not a number. Both must still end as a defined code.
        vexa.SetEquationCoefficients(1.0f, 0.0f, 0.0f, -100.0f);
        EXPECT_EQ(vexa.TemperatureToRaw(-80.0f), 65535) << "a zero gain saturates";
        EXPECT_EQ(vexa.TemperatureToRaw(-100.0f), 0) << "0 / 0 gives no code";
    }
    {
        Micro& emccd = MicroWithHead(12, TemperaturePath::Register8Bit, kController8BitCodec);
        // The flag gives this head its 8-bit resolution, so the 0 below is not for want of a
        // converter. The 8-bit tests therefore build their set points from the codec.
        emccd.SetEMCCDHead(true);
        EXPECT_EQ(emccd.TemperatureToRaw(-20.0f), 0) << "8-bit set points are not coded here";
    }
}

TEST_F(MicroTemperatureUsbTest, TwelveBitPathSetsAndReadsTheQuellConverters) {
    Micro& micro = MicroWithHead(15, TemperaturePath::Adc12Bit, kQuellCodec);
    micro.SetControllerCardCode("AA");

    uint16_t target = static_cast<uint16_t>(micro.TemperatureToRaw(-20.0f));
    ASSERT_EQ(micro.TransferTemperature12Bit(kTemperature, true, &target), kSuccess);
    // The code travels high byte first with no register byte ahead of it: 0x0C45 is 12 x 256 + 69
    // = 3141.
    EXPECT_EQ(WritesTo(Traffic(), 0x60), (std::vector<Bytes>{{0x0C, 0x45}}));  // 3141
    // The code is truncated to a whole step, so the decoded target may miss -20 by up to one step.
    EXPECT_NEAR(Head().Thermal().Target(), -20.0, kQuellCodec.slope);

    uint16_t reading = 0;
    ASSERT_EQ(micro.TransferTemperature12Bit(kTemperature, false, &reading), kSuccess);
    // The reading comes from a different address than the set point, and one zero byte is written
    // there for it.
    EXPECT_EQ(WritesTo(Traffic(), 0x50), (std::vector<Bytes>{{0x00}}));
    // A 12-bit result must leave the top four bits of the 16-bit value clear.
    EXPECT_LE(reading, 4095);
    EXPECT_NEAR(kQuellCodec.Decode(reading), Head().Thermal().Temperature(), kQuellCodec.slope);
}

TEST_F(MicroTemperatureUsbTest, SixteenBitPathReadsTwiceAndWritesTheDac) {
    Micro& micro = MicroWithHead(17, TemperaturePath::Adc16Bit, kCodec16Bit);
    micro.SetEquationCoefficients(1.0f, 0.0f, 0.01f, -100.0f);

    // Read while the cooler is off, so the head's temperature holds still.
    uint16_t reading = 0;
    ASSERT_EQ(micro.TransferTemperature16Bit(kTemperature, false, &reading), kSuccess);
    // The count takes in transfers of either direction, so the double read is two accesses in
    // total, with no separate write to this address.
    EXPECT_EQ(TransfersWith(Traffic(), 0x14).size(), 2u);
    EXPECT_NEAR(kCodec16Bit.Decode(reading), Head().Thermal().Temperature(), kCodec16Bit.slope);

    uint16_t target = static_cast<uint16_t>(micro.TemperatureToRaw(-80.0f));
    ASSERT_EQ(micro.TransferTemperature16Bit(kTemperature, true, &target), kSuccess);
    // Byte 0x30 goes ahead of the code, which follows high byte first: 2000 is 0x07D0.
    EXPECT_EQ(WritesTo(Traffic(), 0x41), (std::vector<Bytes>{{0x30, 0x07, 0xD0}}));
    EXPECT_DOUBLE_EQ(Head().Thermal().Target(), -80.0);
    EXPECT_TRUE(Head().Thermal().IsCoolerOn()) << "Vexa Ultra heads cool with a non-zero code";
}

TEST_F(MicroTemperatureUsbTest, SixteenBitSensorOfKolmLIsRead) {
    Micro& micro = MicroWithHead(26, TemperaturePath::Adc16Bit, kCodec16Bit);
    uint16_t reading = 0;
    ASSERT_EQ(micro.TransferTemperature16Bit(kTemperature, false, &reading), kSuccess);
    // This product's sensor answers at 0x18, so the empty 0x14 list shows that the address follows
    // the product. The double read is the same.
    EXPECT_EQ(TransfersWith(Traffic(), 0x18).size(), 2u);
    EXPECT_TRUE(TransfersWith(Traffic(), 0x14).empty());
    // The raw code is decoded by the test's own codec, so no equation coefficients are needed: 20
    // degrees is code 12000.
    EXPECT_NEAR(kCodec16Bit.Decode(reading), 20.0, 0.5);
}

// The register is the product's base plus the kind, so kind 3 is 0x43 on product 12 and 0xCB on
// product 14.
TEST_F(MicroTemperatureUsbTest, EightBitPathUsesTheBankOfTheProduct) {
    const struct {
        int32_t productId;
        uint8_t temperatureRegister;
    } cases[] = {{12, 0x40}, {14, 0xC8}};
    for (const auto& c : cases) {
        Micro& micro =
            MicroWithHead(c.productId, TemperaturePath::Register8Bit, kController8BitCodec);
        micro.SetEMCCDHead(true);

        // Read while the cooler is off, so the head's temperature holds still.
        uint8_t reading = 0;
        ASSERT_EQ(micro.TransferTemperature8Bit(kTemperature, false, &reading), kSuccess);
        EXPECT_EQ(WritesTo(Traffic(), 0x4C), (std::vector<Bytes>(2, Bytes{c.temperatureRegister})))
            << "a stale first read, then the value";
        // The slope is negative because codes fall as the temperature rises, so it is negated to
        // serve as a tolerance.
        EXPECT_NEAR(kController8BitCodec.Decode(reading), Head().Thermal().Temperature(),
                    -kController8BitCodec.slope);

        Head().Bus().Log().Clear();
        // A USB host's set point: 3 counts above the sensor code of its target.
        const auto sensorCode = static_cast<uint8_t>(kController8BitCodec.Encode(-60.0));
        uint8_t target = static_cast<uint8_t>(sensorCode + 3);
        ASSERT_EQ(micro.TransferTemperature8Bit(kTemperature, true, &target), kSuccess);
        // Unlike the read, a set point is a single transfer carrying the register and the value
        // together.
        EXPECT_EQ(WritesTo(Traffic(), 0x4C), (std::vector<Bytes>{{c.temperatureRegister, target}}))
            << c.productId;
        EXPECT_NEAR(Head().Thermal().Target(), -60.0, -kController8BitCodec.slope);

        uint8_t status = 0;
        // Reading kind 1 back does not return the byte just written but the sensor code, three
        // counts lower.
        ASSERT_EQ(micro.TransferTemperature8Bit(1, false, &status), kSuccess);
        EXPECT_EQ(status, sensorCode) << "the target channel reads the code the head regulates at";

        Head().Bus().Log().Clear();
        uint8_t power = 0;
        ASSERT_EQ(micro.TransferTemperature8Bit(3, false, &power), kSuccess);
        // The log was cleared before this read, so its first write is the register select for kind
        // 3.
        EXPECT_EQ(WritesTo(Traffic(), 0x4C).front(),
                  Bytes{static_cast<uint8_t>(c.temperatureRegister + 3)});
    }
}

TEST_F(MicroTemperatureUsbTest, TransfersWithoutThePathSendNothingAndLeaveTheLockFree) {
    const struct {
        int32_t productId;
        int32_t bits;
        int32_t kind;
        bool write;
    } cases[] = {
        {12, 12, 0, true},  {12, 16, 0, false},  // not a Quell / not a 16-bit head
        {15, 12, 1, false}, {15, 12, -1, false}, {17, 16, 2, true},  // kinds other than 0
        {17, 8, 0, false},                                           // a 16-bit head
        {12, 8, 1, true},   {12, 8, 3, true},                        // read-only kinds
        {12, 8, 4, false},  {12, 8, -1, false},                      // unknown kinds
    };
    for (const auto& c : cases) {
        Micro& micro =
            MicroWithHead(c.productId, TemperaturePath::Register8Bit, kController8BitCodec);
        // The card code and EMCCD flag are set for every row, so a refusal must come from the
        // product, kind or direction and not from a missing code or flag.
        micro.SetControllerCardCode("AA");
        micro.SetEMCCDHead(true);
        // A refused transfer must not touch the caller's value, and 7 would show a stray zero or
        // reading.
        uint16_t wide = 7;
        uint8_t narrow = 7;
        // The bits column picks the method under test, not the head's resolution: row 17 with 8
        // bits asks a 16-bit head for the 8-bit path.
        const uint32_t result =
            c.bits == 12   ? micro.TransferTemperature12Bit(c.kind, c.write, &wide)
            : c.bits == 16 ? micro.TransferTemperature16Bit(c.kind, c.write, &wide)
                           : micro.TransferTemperature8Bit(c.kind, c.write, &narrow);
        const std::string label = std::to_string(c.productId) + "/" + std::to_string(c.bits) + "/" +
                                  std::to_string(c.kind);
        EXPECT_EQ(result, kNoPath) << label;
        EXPECT_TRUE(Traffic().empty()) << label;
        EXPECT_EQ(wide, 7) << label;
        EXPECT_EQ(narrow, 7) << label;
        EXPECT_TRUE(TemperatureLockIsFree(0)) << label;
    }
}

TEST_F(MicroTemperatureUsbTest, MissingValueIsRefused) {
    Micro& micro = MicroWithHead(17, TemperaturePath::Adc16Bit, kCodec16Bit);
    // Product 17 has this path, so the missing value gets its own code.
    EXPECT_EQ(micro.TransferTemperature16Bit(kTemperature, false, nullptr), 20068u);
    micro.SetEMCCDHead(true);
    // The 8-bit path does not exist on product 17 even with the EMCCD flag, and the answer is the
    // same as for a call with a value.
    EXPECT_EQ(micro.TransferTemperature8Bit(kTemperature, false, nullptr), kNoPath);
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(MicroTemperatureUsbTest, CoolerSwitchesOnlyOnHeadsWithAnI2CCooler) {
    Micro& quell = MicroWithHead(15, TemperaturePath::Adc12Bit, kQuellCodec);
    EXPECT_EQ(quell.SetCoolerOn(true), kSuccess);
    EXPECT_EQ(WritesTo(Traffic(), 112), (std::vector<Bytes>{{0xB0, 1}}));
    EXPECT_TRUE(Head().Thermal().IsCoolerOn());
    EXPECT_EQ(quell.SetCoolerOn(false), kSuccess);
    // The log still holds the switch-on write, so the latest entry is the one to check.
    EXPECT_EQ(WritesTo(Traffic(), 112).back(), (Bytes{0xB0, 0}));
    EXPECT_FALSE(Head().Thermal().IsCoolerOn());

    // Attaching the second head clears the log, so the empty traffic below belongs to this head
    // alone. The call still answers success though it sends nothing.
    Micro& brenta = MicroWithHead(5, TemperaturePath::Register8Bit, kController8BitCodec);
    EXPECT_EQ(brenta.SetCoolerOn(true), kSuccess);
    EXPECT_TRUE(Traffic().empty());
}

// The equation path: sensor 24 (12-bit code in the top bits), set point 65 behind register 48.
class MicroEquationTemperatureTest : public MicroTemperatureUsbTest {
protected:
    // Reading and set point use different slopes and offsets on purpose of the equation path: 20
    // degrees reads as code 3520 here but is set as code 32000 below, so mixed-up coefficient
    // pairs would miss the tolerances.
    static constexpr TemperatureCodec kSensorCodec{-200.0, 0.0625, 4095};
    static constexpr TemperatureCodec kSetPointCodec{-300.0, 0.01, 65535};

    Micro& MicroWithEquationHead() {
        OrvelSim::CameraDescription description =
            TemperatureHead(22, TemperaturePath::Equation, kSensorCodec);
        description.temperature.setPointCodec = kSetPointCodec;
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(description, options);
        Micro& micro = MakeMicro();
        Head().Bus().Log().Clear();
        return micro;
    }
};

TEST_F(MicroEquationTemperatureTest, DeviceReadsAndSetsThroughTheHeadsEquations) {
    Micro& micro = MicroWithEquationHead();
    ASSERT_EQ(micro.GetTemperatureDevice(), nullptr);
    ASSERT_EQ(micro.CreateEquationTemperatureDevice(), kSuccess);
    EXPECT_EQ(WritesTo(Traffic(), 24), (std::vector<Bytes>{{0x88}}));
    // The head data's coefficients come after the device is built.
    micro.SetEquationCoefficients(0.0625f, -200.0f, 0.01f, -300.0f);

    ITemperatureDevice* const device = micro.GetTemperatureDevice();
    ASSERT_NE(device, nullptr);
    double celsius = 0.0;
    ASSERT_EQ(device->GetTemperature(&celsius), 0);
    EXPECT_NEAR(celsius, Head().Thermal().Temperature(), kSensorCodec.slope);

    Head().Bus().Log().Clear();
    ASSERT_EQ(device->SetTemperature(-65.0), 0);
    // Register 48 comes first, then the code high byte first: (-65 + 300) / 0.01 = 23500, which is
    // 0x5BCC.
    EXPECT_EQ(WritesTo(Traffic(), 65), (std::vector<Bytes>{{48, 0x5B, 0xCC}}));  // 23500
    EXPECT_NEAR(Head().Thermal().Target(), -65.0, kSetPointCodec.slope);
}

TEST_F(MicroEquationTemperatureTest, SecondDeviceIsRefusedWithoutTraffic) {
    Micro& micro = MicroWithEquationHead();
    ASSERT_EQ(micro.CreateEquationTemperatureDevice(), kSuccess);
    ITemperatureDevice* const first = micro.GetTemperatureDevice();
    Head().Bus().Log().Clear();

    // The refusal comes before any bus access and leaves the first device in place, so a pointer
    // the caller already holds stays the current one.
    EXPECT_EQ(micro.CreateEquationTemperatureDevice(), 20991u);
    EXPECT_EQ(micro.GetTemperatureDevice(), first);
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(MicroEquationTemperatureTest, ClosingTakesTheTargetToTheHighestSettableTemperature) {
    Micro& micro = MicroWithEquationHead();
    micro.SetEMCCDHead(true);
    ASSERT_EQ(micro.CreateEquationTemperatureDevice(), kSuccess);
    micro.SetEquationCoefficients(0.0625f, -200.0f, 0.01f, -300.0f);
    // Moves the target well away from 20, so the value found after closing must come from the
    // close itself.
    ASSERT_EQ(micro.GetTemperatureDevice()->SetTemperature(-65.0), 0);

    // The controller reference is dead from here on, so the check below goes through the simulated
    // head.
    DestroyMicro();

    EXPECT_NEAR(Head().Thermal().Target(), 20.0, kSetPointCodec.slope);
}

TEST_F(MicroTemperatureUsbTest, ClosingAVexaUltraHeadWritesCodeZero) {
    Micro& micro = MicroWithHead(17, TemperaturePath::Adc16Bit, kCodec16Bit);
    micro.SetEMCCDHead(true);
    micro.SetEquationCoefficients(1.0f, 0.0f, 0.01f, -100.0f);
    uint16_t target = static_cast<uint16_t>(micro.TemperatureToRaw(-80.0f));
    ASSERT_EQ(micro.TransferTemperature16Bit(kTemperature, true, &target), kSuccess);
    // Drops the -80 set point from the log, leaving just what closing writes.
    Head().Bus().Log().Clear();

    DestroyMicro();

    // Code 0 means cooler off on this head. Through the equation it would be -100 degrees, so it
    // must not be taken for a very cold target.
    EXPECT_EQ(WritesTo(Traffic(), 0x41), (std::vector<Bytes>{{0x30, 0, 0}}));
    EXPECT_FALSE(Head().Thermal().IsCoolerOn());
}

// The 8-bit controller behind the command mailbox of a PCI camera (product id -1: low bank).
class MicroTemperaturePciTest : public MicroPciTest {
protected:
    // The PCI head gets the same 8-bit codec as the USB tests and no noise, so the two routes can
    // be held to the same tolerance.
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.temperature.path = TemperaturePath::Register8Bit;
        camera.temperature.codec = kController8BitCodec;
        camera.temperature.readingNoiseCelsius = 0.0;
        return camera;
    }
};

TEST_F(MicroTemperaturePciTest, EightBitPathRunsThroughTheMailbox) {
    Micro& micro = OpenMicro();
    micro.SetEMCCDHead(true);
    Head().Bus().Log().Clear();

    uint8_t reading = 0;
    ASSERT_EQ(micro.TransferTemperature8Bit(kTemperature, false, &reading), kSuccess);
    EXPECT_NEAR(kController8BitCodec.Decode(reading), Head().Thermal().Temperature(),
                -kController8BitCodec.slope);

    // A PCI host's set point: 4 counts above the sensor code of its target.
    uint8_t target = static_cast<uint8_t>(kController8BitCodec.Encode(-50.0) + 4);
    ASSERT_EQ(micro.TransferTemperature8Bit(kTemperature, true, &target), kSuccess);
    // The log is not cleared between the two calls: the first two entries are the register selects
    // of the double read, the third is the set point.
    EXPECT_EQ(WritesTo(Traffic(), 0x4C), (std::vector<Bytes>{{0x40}, {0x40}, {0x40, target}}));
    EXPECT_NEAR(Head().Thermal().Target(), -50.0, -kController8BitCodec.slope);
}

TEST_F(MicroTemperaturePciTest, ControllerThatDoesNotAnswerFailsTheRead) {
    Micro& micro = OpenMicro();
    micro.SetEMCCDHead(true);
    // The controller at 0x4C stops acknowledging, so the path is accepted but the transfer itself
    // fails.
    Head().Faults().SetI2CNack(0x4C, true);

    uint8_t reading = 99;
    EXPECT_NE(micro.TransferTemperature8Bit(kTemperature, false, &reading), kSuccess);
    // A failed read zeroes the caller's value, unlike a refused path, which leaves it alone. The
    // 99 it started with tells the two apart.
    EXPECT_EQ(reading, 0);
    // The failure path must release the I2C lock too, or later temperature calls from other
    // threads would wait on it.
    EXPECT_TRUE(TemperatureLockIsFree(0));
}

}  // namespace
