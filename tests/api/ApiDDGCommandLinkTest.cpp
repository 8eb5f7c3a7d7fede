// The USB intensified camera's delay-generator script through the C API: Initialize gives the
// camera its command generator, and preparing an acquisition sends the script in chunks to the
// simulated delay generator behind the head's register window; a device that stays busy or
// refuses a command makes the preparation fail with 20082, and debug mode names the command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/AcquisitionPreparation.h"
#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/IntensifiedPreparation.h"
#include "api/orvelsdk.h"
#include "ddg/USBQuellDDGControlInterface.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

constexpr uint32_t kNotSent = 20082;
using Chunk = OrvelSim::T564DelayGenerator::Chunk;

class DDGCommandLinkApiTest : public ApiUsbTest {
protected:
    void TearDown() override {
        TearDownSlots();
        ApiUsbTest::TearDown();
    }
    // Initialize over the USB intensified camera of sim/systems/usb-intensified.ini.
    void Start(const char* ini = "[System]\nOperation=4\n") {
        WriteIni(ini);
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() /
                                                                     "usb-intensified.ini")
                         .cameras.at(0),
                     options);
        EnumerateCameraSystems();
        ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
        ASSERT_NE(Head().T564(), nullptr);
    }
    OrvelSim::T564DelayGenerator& T564() { return *Head().T564(); }
};

TEST_F(DDGCommandLinkApiTest, PreparationSendsTheScriptOverTheRegisterWindow) {
    Start();
    T564().ClearRecord();
    auto* control = dynamic_cast<TUSBQuellDDGControlInterface*>(gSlotDDGControl[0].get());
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->SetGateTime(1500, 2'500'000), kSuccess);
    EXPECT_EQ(PrepareAcquisition(), kSuccess);
    // The generator's first script begins with its initialisation block, a line of its own.
    const std::vector<Chunk> chunks = T564().Chunks();
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front(), (Chunk{"AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;\r", 8}));
    std::string sent;
    for (const Chunk& chunk : chunks) {
        sent += chunk.text;
    }
    EXPECT_NE(sent.find("\rTR OF;FE ;AD 1.5n;AW 2.5u;"), std::string::npos) << sent;
    // Each upload of the preparation ends with the closing value.
    EXPECT_GE(T564().EndsOfText(), 1u);
}

TEST_F(DDGCommandLinkApiTest, BusyDelayGeneratorFailsThePreparation) {
    Start();
    T564().ClearRecord();
    T564().SetBusyForever(true);
    EXPECT_EQ(PrepareAcquisition(), kNotSent);
    // One chunk waited out its time; the rest of the text failed at once, and the text was closed.
    EXPECT_EQ(T564().Chunks().size(), 1u);
    EXPECT_EQ(T564().EndsOfText(), 1u);
    T564().SetBusyForever(false);
    EXPECT_EQ(PrepareAcquisition(), kSuccess);
}

TEST_F(DDGCommandLinkApiTest, DebugModeNamesTheFailedCommand) {
    Start("[System]\nOperation=4\nDebug=1\n");
    T564().SetFailingCommand(2);
    testing::internal::CaptureStdout();
    const uint32_t result = PrepareAcquisition();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, kNotSent);
    // The first chunk is the initialisation block; its second command is the one named.
    EXPECT_EQ(printed.rfind("DDG Communication Error: AS PO\n", 0), 0u) << printed;
}

// ShutDown gives the delay generator the settings' command text one last time, as the head's
// preparation in mode 0 does: which generator the head carries is read from the camera's
// information, so that must still be there when the text is made. (The set-up that the first
// text of a camera carries is not sent again, so ShutDown sends what a later preparation does.)
TEST_F(DDGCommandLinkApiTest, ShutDownSendsTheSettingsTextToTheGenerator) {
    Start();
    auto* control = dynamic_cast<TUSBQuellDDGControlInterface*>(gSlotDDGControl[0].get());
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->SetGateTime(1500, 2'500'000), kSuccess);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    T564().ClearRecord();
    ASSERT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess);
    const std::vector<Chunk> prepared = T564().Chunks();
    ASSERT_FALSE(prepared.empty());
    T564().ClearRecord();
    EXPECT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(T564().Chunks(), prepared);
    EXPECT_EQ(T564().EndsOfText(), 1u);
}

}  // namespace
}  // namespace OrvelTest
