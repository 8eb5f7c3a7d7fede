// The temperature conversions a simulation description gives the register paths, and the head
// structure the simulator builds declaring them, so the host converts as the head's devices do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/HeadStructureImageBuilder.h"

namespace {

using namespace OrvelSim;

SimulationDescription Read(const std::string& text) {
    return SimulationDescriptionReader::ReadText(text, std::filesystem::temp_directory_path());
}

// The trailing newline matters: the tests append their keys directly, and these then fall on lines
// of their own within the camera section.
const std::string kUsbCamera = "[Camera1]\nTransport=usb\nProductId=22\n";

TEST(TemperatureEquationsDescription, EquationPathHasTwelveBitReadingAndSixteenBitSetPoint) {
    // The parameters are copied out because the description returned by Read is a temporary; a
    // reference into it would dangle after this statement.
    const TemperatureParameters defaults =
        Read(kUsbCamera + "TemperaturePath=equation\n").cameras.at(0).temperature;
    EXPECT_EQ(defaults.path, TemperaturePath::Equation);
    EXPECT_EQ(defaults.codec.maximumCode, 4095u);
    // This must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(defaults.setPointCodec.has_value());
    EXPECT_EQ(defaults.setPointCodec->maximumCode, 65535u);

    // All four values differ, so a key stored in the wrong field shows up.
    const TemperatureParameters given =
        Read(kUsbCamera +
             "TemperaturePath=equation\nTemperatureCodecOffset=-100\nTemperatureCodecSlope=0.05\n"
             "TemperatureSetPointOffset=-250\nTemperatureSetPointSlope=0.02\n")
            .cameras.at(0)
            .temperature;
    EXPECT_EQ(given.codec.offset, -100.0);
    EXPECT_EQ(given.codec.slope, 0.05);
    EXPECT_EQ(given.setPointCodec->offset, -250.0);
    EXPECT_EQ(given.setPointCodec->slope, 0.02);
}

TEST(TemperatureEquationsDescription, SixteenBitSetPointFollowsTheReadingUnlessGiven) {
    const TemperatureParameters same =
        Read(kUsbCamera + "TemperaturePath=adc16\n").cameras.at(0).temperature;
    // An empty set-point codec means that the set point shares the equation of the reading.
    EXPECT_FALSE(same.setPointCodec.has_value());

    // One set-point key is enough to create the separate codec; the offset that was not given is
    // taken from the reading's codec.
    const TemperatureParameters apart =
        Read(kUsbCamera + "TemperaturePath=adc16\nTemperatureSetPointSlope=0.02\n")
            .cameras.at(0)
            .temperature;
    ASSERT_TRUE(apart.setPointCodec.has_value());
    EXPECT_EQ(apart.setPointCodec->slope, 0.02);
    EXPECT_EQ(apart.setPointCodec->offset, apart.codec.offset);
}

TEST(TemperatureEquationsDescription, SetPointEquationIsRefusedWhereTheHostHasNone) {
    // The first text gives a set-point slope to the 8-bit path, which takes none. The second gives
    // a slope of 0, by which no temperature could be turned into a code, as that divides by the
    // slope.
    for (const std::string keys : {"TemperaturePath=register8\nTemperatureSetPointSlope=0.02\n",
                                   "TemperaturePath=equation\nTemperatureSetPointSlope=0\n"}) {
        EXPECT_THROW(Read(kUsbCamera + keys), SimulationDescriptionError) << keys;
    }
}

TEST(TemperatureEquationsDescription, HeadStructureDeclaresTheConversionsOfItsPath) {
    struct Case {
        TemperaturePath path;
        bool declared;
        uint16_t circuitVersion;
    };
    // Both the equation and the 16-bit path declare their conversions, but only the equation path
    // raises the circuit version to 1.
    for (const Case c :
         {Case{TemperaturePath::Equation, true, 1}, Case{TemperaturePath::Adc16Bit, true, 0},
          Case{TemperaturePath::Register8Bit, false, 0}}) {
        CameraDescription camera;
        camera.transport = Transport::Usb;
        camera.productId = 22;
        camera.eepromMedium = EepromMedium::Usb81;
        camera.temperature.path = c.path;
        // Both codecs are filled in for the 8-bit case as well, so the zeros expected there prove
        // that the path decides, not a lack of values.
        camera.temperature.codec = {-200.0, 0.0625, 4095};
        camera.temperature.setPointCodec = TemperatureCodec{-300.0, 0.01, 65535};
        HeadStructureImageBuilder builder(camera);
        const THeadDescription& d = builder.Record().Description;
        const int path = static_cast<int>(c.path);
        // The structure holds floats, so the expected values are float literals: 0.01 as a double
        // would not equal its float. With these numbers, reading code 2160 and set-point code
        // 23500 both mean -65 degrees.
        EXPECT_EQ(d.TempDACGetM, c.declared ? 0.0625f : 0.0f) << path;
        EXPECT_EQ(d.TempDACGetC, c.declared ? -200.0f : 0.0f) << path;
        EXPECT_EQ(d.TempDACSetM, c.declared ? 0.01f : 0.0f) << path;
        EXPECT_EQ(d.TempDACSetC, c.declared ? -300.0f : 0.0f) << path;
        EXPECT_EQ(d.TemperatureCircuitVersion, c.circuitVersion) << path;
    }
}

}  // namespace
