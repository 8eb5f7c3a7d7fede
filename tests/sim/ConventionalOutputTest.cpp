// The simulated head's conventional output, which the host selects with register 46 of device 112:
// it reads the columns mirrored about the sensor's middle, last column first, and its charge
// does not pass the EM register.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "NoiseFreeCamera.h"
#include "sim/head/SimulatedHead.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;

constexpr double kBias = 500.0;
constexpr double kLitAbove = 1000.0;  // a lit pixel holds about 10000 counts above the bias

// A 512-wide sensor whose left half sees stray light, without read noise or dark charge, its EM
// DAC on device 13.
CameraDescription LitCamera() {
    CameraDescription camera = OrvelTest::NoiseFreeCamera(kBias);
    camera.sensor.width = 512;
    camera.sensor.height = 512;
    camera.sensor.electronsPerCount = 10.0;
    camera.sensor.strayLightElectronsPerSecond = 1e6;
    camera.emDac.address = 13;
    return camera;
}

// A 40-column area of 4 rows: columns 225 to 256 lie left of the middle, 257 to 264 right of it.
ExposureRequest Straddling() {
    ExposureRequest request;
    request.area = {225, 264, 1, 4, 1, 1};
    request.exposureSeconds = 0.1;
    return request;
}

// Per column of the area, whether every row of it is lit.
std::vector<bool> LitColumns(const std::vector<uint32_t>& pixels, int32_t width) {
    std::vector<bool> lit(static_cast<size_t>(width), true);
    for (size_t k = 0; k < pixels.size(); ++k) {
        lit[k % lit.size()] = lit[k % lit.size()] && pixels[k] > kBias + kLitAbove;
    }
    return lit;
}

double Mean(const std::vector<uint32_t>& pixels) {
    return std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size());
}

TEST(ConventionalOutput, ReadsTheMirroredColumnsLastColumnFirst) {
    SimulatedHead head(LitCamera());
    const ExposureRequest request = Straddling();
    const int32_t width = request.area.BinnedWidth();
    // EM output: the area's first 32 columns are lit.
    std::vector<bool> expected(static_cast<size_t>(width), false);
    std::fill_n(expected.begin(), 32, true);
    EXPECT_EQ(LitColumns(head.Expose(request), width), expected);

    // Conventional output: the columns counted from the far end are 249 to 288, of which 249 to
    // 256 are lit; they leave last, so the row ends with them.
    ASSERT_EQ(head.Bus().Write(SimulatedHead::kControllerAddress,
                               Bytes{SimulatedHead::kRegisterAmplifierKind, 1}),
              I2CResult::Ack);
    std::fill(expected.begin(), expected.end(), false);
    std::fill_n(expected.end() - 8, 8, true);
    EXPECT_EQ(LitColumns(head.Expose(request), width), expected);
    EXPECT_EQ(LitColumns(head.ExposeSum(request).pixels, width), expected);

    // Back on the EM output.
    head.Bus().Write(SimulatedHead::kControllerAddress,
                     Bytes{SimulatedHead::kRegisterAmplifierKind, 0});
    std::fill(expected.begin(), expected.end(), false);
    std::fill_n(expected.begin(), 32, true);
    EXPECT_EQ(LitColumns(head.Expose(request), width), expected);
}

TEST(ConventionalOutput, ItsChargeDoesNotPassTheEmRegister) {
    SimulatedHead head(LitCamera());
    ExposureRequest request;
    request.area = {193, 320, 1, 8, 1, 1};  // as lit on either output: its mirror is itself
    request.exposureSeconds = 0.1;
    const double unmultiplied = Mean(head.Expose(request));
    // EM enable on channel 12 and value 4095 - 3300 (inverted) on channel 4 of device 13.
    head.Bus().Write(13, Bytes{12, 0x2F, 0xFF});
    head.Bus().Write(13, Bytes{4, 0x23, 0x1B});
    ASSERT_GT(head.CurrentConditions().emRegisterValue, 0u);
    EXPECT_GT(Mean(head.Expose(request)), 1.5 * unmultiplied) << "the EM output multiplies";
    head.Bus().Write(SimulatedHead::kControllerAddress,
                     Bytes{SimulatedHead::kRegisterAmplifierKind, 1});
    EXPECT_NEAR(Mean(head.Expose(request)), unmultiplied, 0.02 * unmultiplied);
}

}  // namespace
