// ITTCombinedRead1 through the C API over simulated USB intensified heads, whose combined read
// (request 0xBD) answers the bytes the head's description gives, and the MCP voltage conversion.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "api/IntensifierReadings.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/SourceTree.h"

namespace {

// The USB intensified heads of usb-intensified.ini, brought up by Initialize.
class ApiIntensifierReadingsTest : public OrvelTest::ApiShippedUsbTest {
protected:
    // The USB intensified CCD head (product 9) with board revision `revision`, its combined read
    // answering `reply` when given, `structure` added to its head structure.
    Micro& Attach(const char* revision, std::optional<std::array<uint8_t, 3>> reply = std::nullopt,
                  const std::vector<OrvelSim::HeadStructureEntry>& structure = {}) {
        // Each call starts from a fresh copy of the description, so structure entries added for an
        // earlier head in the same test do not pile up.
        mCamera = IntensifiedCamera(1);
        mCamera.combinedRead = reply;
        mCamera.structure.push_back({"Headboard", revision});
        mCamera.structure.insert(mCamera.structure.end(), structure.begin(), structure.end());
        return InitializeShippedCamera();
    }
    // The USB Quell head (product 15).
    Micro& AttachQuell() {
        mCamera = IntensifiedCamera(0);
        return InitializeShippedCamera();
    }
    // The fixture takes its camera from here, so mCamera has to be complete before
    // InitializeShippedCamera runs.
    OrvelSim::CameraDescription UsbCamera() const override { return mCamera; }

private:
    static OrvelSim::CameraDescription IntensifiedCamera(std::size_t index) {
        return OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystems() /
                                                               "usb-intensified.ini")
            .cameras.at(index);
    }

    OrvelSim::CameraDescription mCamera;
};

TEST_F(ApiIntensifierReadingsTest, RequestCodeIsExportedByName) {
    EXPECT_EQ(_COMBINED_READ_REQUEST, 189);
}

// The first reply byte is the raw temperature and the other two form the voltage count, high byte
// first: 0x0F, 0xFF is 4095 and gives 1967, while 0x08, 0x00 is 2048, about half of that, and
// gives 984.
TEST_F(ApiIntensifierReadingsTest, DHeadConvertsTheReplyBytes) {
    struct Case {
        std::array<uint8_t, 3> reply;
        int voltage;
    };
    const Case cases[] = {{{0x20, 0x0F, 0xFF}, 1967}, {{0x20, 0x08, 0x00}, 984}};
    for (const Case& c : cases) {
        Micro& micro = Attach("D", c.reply);
        ASSERT_TRUE(micro.HasDDGLite());
        float temperature = 0.0f;
        int voltage = 0;
        EXPECT_EQ(ITTCombinedRead1(&temperature, &voltage), 20002u);
        // 0x20 is 32. Comparing with the Micro's own conversion checks that the right byte reaches
        // it, not the temperature curve itself.
        EXPECT_EQ(temperature, micro.ConvertRawTemperature(32));
        EXPECT_EQ(voltage, c.voltage);
    }
    EXPECT_TRUE(Log().HasParamsAndResult("ITTCombinedRead1"));
}

TEST_F(ApiIntensifierReadingsTest, TwelveBitDacOfAUsbQuellHead) {
    AttachQuell();
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 15);
    ASSERT_EQ(gSlotMicro[0]->GetMCPDACResolution(), 12);
    // With 4095 giving 1297, one step is about 0.32, so a dac of 1 comes out as 0; the start value
    // of -5 shows that the call wrote this 0.
    for (const auto& [dac, volts] : {std::pair{4095u, 1297}, {2048u, 648}, {1u, 0}}) {
        int32_t voltage = -5;
        EXPECT_EQ(MCPDACToVoltage(dac, &voltage), 20002u) << dac;
        EXPECT_EQ(voltage, volts) << dac;
    }
}

TEST_F(ApiIntensifierReadingsTest, EightBitDacRunsBetweenItsBounds) {
    // Equal bounds leave no span to scale over, so the call answers 20049 and leaves the output as
    // it was.
    Attach("C", std::nullopt, {{"MinMCPDAC", "10"}, {"MaxMCPDAC", "10"}});
    ASSERT_EQ(gSlotMicro[0]->GetMCPDACResolution(), 8);
    int32_t voltage = -1;
    EXPECT_EQ(MCPDACToVoltage(10, &voltage), 20049u);
    EXPECT_EQ(voltage, -1);

    Attach("C", std::nullopt, {{"MinMCPDAC", "10"}, {"MaxMCPDAC", "210"}, {"MinMCPPot", "900"}});
    // The voltage falls as the dac rises, as 900 x (210 - dac) / 200: 110 gives 450, and 111 gives
    // 445.5, which is cut to 445.
    for (const auto& [dac, volts] : {std::pair{10u, 900}, {110u, 450}, {210u, 0}, {111u, 445}}) {
        EXPECT_EQ(MCPDACToVoltage(dac, &voltage), 20002u) << dac;
        EXPECT_EQ(voltage, volts) << dac;
    }
}

TEST_F(ApiIntensifierReadingsTest, RefusalsAndWhatTheOutputsHold) {
    Attach("C", std::array<uint8_t, 3>{0x20, 0x0F, 0xFF});
    ASSERT_FALSE(gSlotMicro[0]->HasDDGLite());
    float temperature = 5.0f;
    int voltage = 5;
    // A null pointer is refused with a code for its position, before the other output is touched.
    EXPECT_EQ(ITTCombinedRead1(nullptr, &voltage), 20066u);
    EXPECT_EQ(ITTCombinedRead1(&temperature, nullptr), 20067u);
    EXPECT_EQ(temperature, 5.0f);
    EXPECT_EQ(voltage, 5);

    // With both pointers given, the outputs take the no-reading values even though a head without
    // DDGLite is refused.
    EXPECT_EQ(ITTCombinedRead1(&temperature, &voltage), 20991u);
    EXPECT_EQ(temperature, -999.0f);
    EXPECT_EQ(voltage, -1);

    ShutDownShippedCamera();
    // Set away from -999 again, so the check below proves that the call writes it without a camera
    // too.
    temperature = 5.0f;
    EXPECT_EQ(ITTCombinedRead1(&temperature, &voltage), 20075u);
    EXPECT_EQ(temperature, -999.0f);
}

TEST_F(ApiIntensifierReadingsTest, FailedRequestKeepsTheNoReadingValues) {
    Attach("D", std::array<uint8_t, 3>{0x20, 0x0F, 0xFF});
    // The stall starts after the bring-up, so Initialize is not disturbed and the combined read is
    // what meets it.
    Head().Faults().usbStall.store(true);
    float temperature = 0.0f;
    int voltage = 0;
    const unsigned int result = ITTCombinedRead1(&temperature, &voltage);
    Head().Faults().usbStall.store(false);
    EXPECT_NE(result, 20002u);
    EXPECT_EQ(temperature, -999.0f);
    EXPECT_EQ(voltage, -1);
}

}  // namespace
