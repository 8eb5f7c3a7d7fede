// The amplifier restore DAC of the simulated 1L head: its description keys, and the shift of the
// EM output's level it makes from a zero point that moves with the EM register and the readout's
// serial clock.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "NoiseFreeCamera.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SimulatedHead.h"
#include "support/SourceTree.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;

SimulationDescription Read(const std::string& text) {
    return SimulationDescriptionReader::ReadText(text, OrvelTest::ShippedSystems());
}

TEST(AmpRestoreDescription, The1LCameraHasItsDacOnChannel4OfDevice12) {
    const CameraDescription camera =
        SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() / "usb-type21-1l.ini")
            .cameras.at(0);
    ASSERT_TRUE(camera.ampRestore.channel.has_value());
    EXPECT_EQ(*camera.ampRestore.channel, 4);
    EXPECT_EQ(camera.ampRestore.countsPerStep, 8.0);
    EXPECT_NE(camera.emDac.address, 12) << "its EM DAC lies elsewhere";
    EXPECT_EQ(camera.temperature.path, TemperaturePath::Adc16Bit) << "the Vexa Ultra's converters";
}

TEST(AmpRestoreDescription, NoneAndTheEmDacsOwnChannelsAreTold) {
    const std::string pci = "[Camera1]\nTransport=pci\n";
    EXPECT_FALSE(Read(pci).cameras.at(0).ampRestore.channel.has_value());
    EXPECT_FALSE(
        Read(pci + "AmpRestoreDacChannel=none\n").cameras.at(0).ampRestore.channel.has_value());
    // The default EM DAC is device 12: its value and enable channels are taken.
    for (const char* channel : {"4", "12"}) {
        try {
            Read(pci + "AmpRestoreDacChannel=" + channel + "\n");
            ADD_FAILURE() << "accepted channel " << channel;
        } catch (const SimulationDescriptionError& error) {
            EXPECT_NE(std::string(error.what()).find("AmpRestoreDacChannel"), std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(Read(pci + "EmGainDacAddress=13\nAmpRestoreDacChannel=4\n")
                  .cameras.at(0)
                  .ampRestore.channel,
              4);
}

CameraDescription QuietCamera() {
    CameraDescription camera = OrvelTest::NoiseFreeCamera(500.0);
    camera.emDac.address = 13;
    camera.ampRestore.channel = 4;
    camera.ampRestore.countsPerStep = 8.0;
    camera.ampRestore.zeroDac = 1600.0;
    camera.ampRestore.zeroPerRegister = 0.5;
    camera.ampRestore.zeroPerMegahertz = -10.0;
    return camera;
}

double MeanLevel(SimulatedHead& head, double megahertz, bool emOutput = true) {
    ExposureRequest request;
    request.area = {1, 64, 1, 8, 1, 1};
    request.serialClockMegahertz = megahertz;
    request.emOutput = emOutput;
    const std::vector<uint32_t> frame = head.Expose(request);
    return std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(frame.size());
}

TEST(AmpRestoreDac, ShiftsTheEmOutputFromItsZeroPointOnceWritten) {
    SimulatedHead head(QuietCamera());
    EXPECT_DOUBLE_EQ(MeanLevel(head, 10.0), 500.0) << "not written: the sensor's own level";
    // 2000 on channel 4: 8 x (2000 - (1600 - 100)) above the bias at 10 MHz, EM gain off.
    head.Bus().Write(12, Bytes{0x04, 0x27, 0xD0});
    EXPECT_DOUBLE_EQ(MeanLevel(head, 10.0), 500.0 + 8.0 * 500.0);
    // Per speed: at 20 MHz the zero point lies 100 steps lower.
    EXPECT_DOUBLE_EQ(MeanLevel(head, 20.0), 500.0 + 8.0 * 600.0);
    // The conventional output is not shifted.
    EXPECT_DOUBLE_EQ(MeanLevel(head, 10.0, false), 500.0);
    // A DAC below the zero point lowers the level, never below the ADC's 0.
    head.Bus().Write(12, Bytes{0x04, 0x20, 0x00});
    EXPECT_DOUBLE_EQ(MeanLevel(head, 10.0), 0.0);
}

TEST(AmpRestoreDac, ItsZeroPointMovesWithTheEmRegister) {
    CameraDescription camera = QuietCamera();
    camera.ampRestore.zeroPerRegister = 0.1;
    SimulatedHead head(camera);
    head.Bus().Write(12, Bytes{0x04, 0x27, 0xD0});
    // EM enable on channel 12 and value 4095 - 2095 (inverted) on channel 4 of device 13.
    head.Bus().Write(13, Bytes{12, 0x2F, 0xFF});
    head.Bus().Write(13, Bytes{4, 0x28, 0x2F});
    const uint32_t emRegister = head.CurrentConditions().emRegisterValue;
    ASSERT_EQ(emRegister, 2000u);
    const double zero = 1600.0 + 0.1 * emRegister - 10.0 * 10.0;
    ExposureRequest request;
    request.area = {1, 64, 1, 8, 1, 1};
    request.serialClockMegahertz = 10.0;
    // Only the right half is dark; with no light the EM register multiplies nothing.
    const std::vector<uint32_t> frame = head.Expose(request);
    EXPECT_DOUBLE_EQ(frame.front(), 500.0 + 8.0 * (2000.0 - zero));
}

TEST(AmpRestoreDac, TheSerialClockRateIsThePaceOfTheFrame) {
    SequencerFrame frame;
    EXPECT_EQ(frame.SerialClockMegahertz(), 0.0) << "unknown";
    frame.serialClockPeriodClocks = 4;  // four 25 ns periods
    EXPECT_DOUBLE_EQ(frame.SerialClockMegahertz(), 10.0);
}

}  // namespace
