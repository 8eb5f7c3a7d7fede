// ITTCombinedRead1 through the C API over simulated USB intensified heads, whose combined read
// (request 0xBD) answers the bytes the head's description gives, and the MCP voltage conversion.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "api/ApiFixture.h"
#include "api/IntensifierReadings.h"
#include "api/orvelsdk.h"

namespace {

class ApiIntensifierReadingsTest : public OrvelTest::ApiUsbTest {
protected:
    // A USB head of `productId` with board revision `revision`, its combined read answering
    // `reply` when given.
    Micro& Attach(int32_t productId, const char* revision,
                  std::optional<std::array<uint8_t, 3>> reply = std::nullopt) {
        OrvelSim::CameraDescription description = OrvelTest::MicroUsbCamera(productId);
        description.combinedRead = reply;
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(description, options);
        Micro& micro = PutCameraInSlot(TSlotState::initialised, [&](TAcqData& settings) {
            std::strncpy(settings.mHeadboard, revision, sizeof settings.mHeadboard - 1);
            settings.miEPROMVersion = 20;
        });
        EXPECT_EQ(micro.OpenDevice(false), 20002u);
        micro.SetModelNameFromProductID();
        micro.ApplyHeadIdentity(*gSlotAcqData[0]);
        BuildCapabilities();
        return micro;
    }
};

TEST_F(ApiIntensifierReadingsTest, RequestCodeIsExportedByName) {
    EXPECT_EQ(_COMBINED_READ_REQUEST, 189);
}

TEST_F(ApiIntensifierReadingsTest, DHeadConvertsTheReplyBytes) {
    struct Case {
        std::array<uint8_t, 3> reply;
        int voltage;
    };
    const Case cases[] = {{{0x20, 0x0F, 0xFF}, 1967}, {{0x20, 0x08, 0x00}, 984}};
    for (const Case& c : cases) {
        Micro& micro = Attach(9, "D", c.reply);
        ASSERT_TRUE(micro.HasDDGLite());
        float temperature = 0.0f;
        int voltage = 0;
        EXPECT_EQ(ITTCombinedRead1(&temperature, &voltage), 20002u);
        EXPECT_EQ(temperature, micro.ConvertRawTemperature(32));
        EXPECT_EQ(voltage, c.voltage);
        TearDownSlots();
    }
    EXPECT_TRUE(Log().HasParamsAndResult("ITTCombinedRead1"));
}

TEST_F(ApiIntensifierReadingsTest, TwelveBitDacOfAUsbQuellHead) {
    Attach(15, "");
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 15);
    ASSERT_EQ(gSlotMicro[0]->GetMCPDACResolution(), 12);
    for (const auto& [dac, volts] : {std::pair{4095u, 1297}, {2048u, 648}, {1u, 0}}) {
        int32_t voltage = -5;
        EXPECT_EQ(MCPDACToVoltage(dac, &voltage), 20002u) << dac;
        EXPECT_EQ(voltage, volts) << dac;
    }
}

TEST_F(ApiIntensifierReadingsTest, EightBitDacRunsBetweenItsBounds) {
    Attach(9, "C");
    ASSERT_EQ(gSlotMicro[0]->GetMCPDACResolution(), 8);
    TAcqData& settings = *gSlotAcqData[0];
    settings.mMinMCPDAC = 10;
    settings.mMaxMCPDAC = 10;
    int32_t voltage = -1;
    EXPECT_EQ(MCPDACToVoltage(10, &voltage), 20049u);
    EXPECT_EQ(voltage, -1);

    settings.mMaxMCPDAC = 210;
    settings.mMinMCPPot = 900;
    for (const auto& [dac, volts] : {std::pair{10u, 900}, {110u, 450}, {210u, 0}, {111u, 445}}) {
        EXPECT_EQ(MCPDACToVoltage(dac, &voltage), 20002u) << dac;
        EXPECT_EQ(voltage, volts) << dac;
    }
}

TEST_F(ApiIntensifierReadingsTest, RefusalsAndWhatTheOutputsHold) {
    Attach(9, "C", std::array<uint8_t, 3>{0x20, 0x0F, 0xFF});
    ASSERT_FALSE(gSlotMicro[0]->HasDDGLite());
    float temperature = 5.0f;
    int voltage = 5;
    EXPECT_EQ(ITTCombinedRead1(nullptr, &voltage), 20066u);
    EXPECT_EQ(ITTCombinedRead1(&temperature, nullptr), 20067u);
    EXPECT_EQ(temperature, 5.0f);
    EXPECT_EQ(voltage, 5);

    EXPECT_EQ(ITTCombinedRead1(&temperature, &voltage), 20991u);
    EXPECT_EQ(temperature, -999.0f);
    EXPECT_EQ(voltage, -1);

    gSlotState[0].store(TSlotState::none);
    temperature = 5.0f;
    EXPECT_EQ(ITTCombinedRead1(&temperature, &voltage), 20075u);
    EXPECT_EQ(temperature, -999.0f);
}

TEST_F(ApiIntensifierReadingsTest, FailedRequestKeepsTheNoReadingValues) {
    Attach(9, "D", std::array<uint8_t, 3>{0x20, 0x0F, 0xFF});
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
