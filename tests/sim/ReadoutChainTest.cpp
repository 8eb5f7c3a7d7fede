// The readout chain of the simulated head as the host sets it: the pre-amp gain and output
// amplifier pick the electrons per count of the head structure's sensitivity table, and the offset
// compensation DAC moves the level of every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "NoiseFreeCamera.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "support/SourceTree.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kController = SimulatedHead::kControllerAddress;
constexpr double kBias = 500.0;
constexpr double kSceneElectrons = 4000.0;  // per lit pixel in kExposure
constexpr double kExposure = 0.1;
// Electrons per count of each gain (1x, 2x, 4x), EM and conventional amplifier, in the first
// speed row; the other rows differ, so a head reading another row shows.
const std::string kSensitivities = "40,32,20,16,10,8,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";

// A USB EMCCD head looking at a scene through an open shutter, without read noise or dark charge,
// so that a lit mean differs from the light only by its Poisson noise.
CameraDescription LitCamera(int32_t productId = 12) {
    CameraDescription camera = OrvelTest::NoiseFreeCamera(kBias);
    camera.transport = Transport::Usb;
    camera.productId = productId;
    camera.eepromMedium = EepromMedium::Usb81;
    camera.sensor.electronsPerCount = 7.0;
    camera.sensor.sceneLightElectronsPerSecond = kSceneElectrons / kExposure;
    camera.structure.push_back({"PreAmpMult", "1,2,4"});
    camera.structure.push_back({"Sensitivities", kSensitivities});
    return camera;
}

// Mean counts above the bias of a 64 x 64 area at the sensor's lit left edge.
double LitSignal(SimulatedHead& head) {
    ExposureRequest request;
    request.area = {1, 64, 1, 64, 1, 1};
    request.exposureSeconds = kExposure;
    const std::vector<uint32_t> frame = head.Expose(request);
    return std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(frame.size()) -
           kBias;
}

// Five standard deviations of the lit mean of `electrons` per pixel at `perCount`, and rounding.
double Tolerance(double electrons, double perCount) {
    return 5.0 * std::sqrt(electrons / 4096.0) / perCount + 0.05;
}

void SelectGain(SimulatedHead& head, uint8_t first, uint8_t second) {
    head.Bus().Write(kController, Bytes{SimulatedHead::kRegisterPreAmpGainFirst, first});
    head.Bus().Write(kController, Bytes{SimulatedHead::kRegisterPreAmpGainSecond, second});
}

TEST(ReadoutChain, EachSelectedGainAndAmplifierConvertsByItsSensitivity) {
    SimulatedHead head(LitCamera());
    struct Case {
        uint8_t first, second;  // the host's select bytes
        uint8_t amplifier;      // register 46: 0 EM, 1 conventional
        double perCount;
    };
    const Case cases[] = {{1, 1, 0, 40.0}, {2, 1, 0, 20.0}, {2, 2, 0, 10.0},
                          {1, 1, 1, 32.0}, {2, 1, 1, 16.0}, {2, 2, 1, 8.0}};
    for (const Case& c : cases) {
        SelectGain(head, c.first, c.second);
        head.Bus().Write(kController, Bytes{SimulatedHead::kRegisterAmplifierKind, c.amplifier});
        EXPECT_DOUBLE_EQ(head.CurrentConditions().electronsPerCount, c.perCount)
            << int{c.first} << "," << int{c.second} << " amplifier " << int{c.amplifier};
        // The conventional output reads the columns mirrored: a 64-column area at the left edge
        // then reads the sensor's dark right edge, so only the EM output is measured here.
        if (c.amplifier == 0) {
            EXPECT_NEAR(LitSignal(head), kSceneElectrons / c.perCount,
                        Tolerance(kSceneElectrons, c.perCount))
                << int{c.first} << "," << int{c.second};
        }
    }
}

TEST(ReadoutChain, AHeadToldNoGainOrWithoutAFigureKeepsItsElectronsPerCount) {
    {
        SimulatedHead head(LitCamera());
        EXPECT_EQ(head.PreAmpGainIndex(), std::nullopt) << "select bytes never written";
        EXPECT_NEAR(LitSignal(head), kSceneElectrons / 7.0, Tolerance(kSceneElectrons, 7.0));
    }
    {
        // Without a table of its own the head's table follows its ElectronsPerCount, which the
        // highest gain gives.
        CameraDescription camera = LitCamera();
        camera.structure.pop_back();  // no Sensitivities
        SimulatedHead head(camera);
        SelectGain(head, 2, 2);
        EXPECT_EQ(head.PreAmpGainIndex(), 2);
        EXPECT_EQ(head.CurrentConditions().electronsPerCount, 7.0) << "the sensor's own";
        EXPECT_NEAR(LitSignal(head), kSceneElectrons / 7.0, Tolerance(kSceneElectrons, 7.0));
    }
    {
        // A Vexa Ultra's select bytes carry a per-speed gain code, not the gain's index.
        SimulatedHead head(LitCamera(17));
        SelectGain(head, 2, 2);
        EXPECT_EQ(head.PreAmpGainIndex(), std::nullopt);
        EXPECT_EQ(head.CurrentConditions().electronsPerCount, 0.0);
    }
}

CameraDescription CompensatedCamera() {
    CameraDescription camera = LitCamera();
    camera.transport = Transport::Pci;
    camera.productId = -1;
    camera.eepromMedium = EepromMedium::Device80Pages;
    camera.compensationDac = {.countsPerStep = 0.5, .zero = 2048.0};
    return camera;
}

TEST(ReadoutChain, TheCompensationDacMovesTheLevelFromItsZeroOnceWritten) {
    SimulatedHead head(CompensatedCamera());
    EXPECT_EQ(head.CompensationShift(), 0.0) << "not written: the sensor's own level";
    constexpr uint8_t kDevice = 13;
    // Channel 1 raises, channel 2 lowers: frames [channel, 0x20 | code >> 8, code & 0xFF].
    struct Case {
        uint16_t raise, lower;
        double shift;
    };
    for (const Case c :
         {Case{2048, 0, 0.0}, Case{2148, 0, 50.0}, Case{1848, 0, -100.0}, Case{0, 100, -1074.0}}) {
        head.Bus().Write(kDevice, Bytes{2, static_cast<uint8_t>(0x20 | (c.lower >> 8)),
                                        static_cast<uint8_t>(c.lower & 0xFF)});
        head.Bus().Write(kDevice, Bytes{1, static_cast<uint8_t>(0x20 | (c.raise >> 8)),
                                        static_cast<uint8_t>(c.raise & 0xFF)});
        EXPECT_DOUBLE_EQ(head.CompensationShift(), c.shift) << c.raise << " - " << c.lower;
        // The right half of the sensor is dark: its level is the bias and the shift.
        ExposureRequest request;
        request.area = {257, 320, 1, 8, 1, 1};
        const std::vector<uint32_t> frame = head.Expose(request);
        EXPECT_DOUBLE_EQ(frame.front(), std::max(kBias + c.shift, 0.0)) << "clipped at 0";
    }
}

TEST(ReadoutChain, CompensationDacKeysAreReadAndRefusedBesideLeds) {
    const auto read = [](const std::string& keys) {
        return SimulationDescriptionReader::ReadText("[Camera1]\nTransport=pci\n" + keys,
                                                     OrvelTest::ShippedSystems())
            .cameras.at(0);
    };
    EXPECT_EQ(read("").compensationDac.countsPerStep, 0.0) << "none by default";
    const CameraDescription camera =
        read("CompensationDacCountsPerStep=1\nCompensationDacZero=2048\n");
    EXPECT_EQ(camera.compensationDac.countsPerStep, 1.0);
    EXPECT_EQ(camera.compensationDac.zero, 2048.0);
    EXPECT_THROW(read("Leds=1\nCompensationDacCountsPerStep=1\n"), SimulationDescriptionError);
}

}  // namespace
