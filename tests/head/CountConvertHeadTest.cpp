// The Vexa Ultra and Kolm-L count conversion programming a simulated head through the camera's
// I2C entry points.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "settings/CountConvert.h"
#include "sim/head/HeadProcessingRegisters.h"
#include "sim/head/SimulatedHead.h"
#include "support/ResultCodes.h"
#include "support/SimCameraI2CEntryPoints.h"

namespace {

using Bytes = std::vector<uint8_t>;
using OrvelSim::HeadCountConversion;
using OrvelSim::Transport;

// Runs TCountConvert::ApplyToHead against a simulated head and checks both ends: the writes that
// camera records and the state decoded from the head's registers. A call writes the control byte
// to register 110 first, then sensitivity (113), gain (114) and quantum efficiency (115), and
// stops at the first failure. The converter remembers what it has sent, so later calls repeat the
// control byte but send only changed values. This constant is the status the fake camera returns
// when a test makes it refuse a write.
constexpr uint32_t kAcquiring = 20072;

OrvelSim::CameraDescription VexaUltraCamera(Transport transport) {
    OrvelSim::CameraDescription camera;
    camera.section = "Camera1";
    camera.transport = transport;
    camera.productId = 17;
    // The USB head gets its own EEPROM medium and temperature path; the PCI head keeps the
    // description's defaults.
    if (transport == Transport::Usb) {
        camera.eepromMedium = OrvelSim::EepromMedium::Usb81;
        camera.temperature.path = OrvelSim::TemperaturePath::Register8Bit;
    }
    return camera;
}

// Gives the register number and then the float's four bytes, least significant first. 12.0f is
// 0x41400000, so register 113 gets {113, 0, 0, 0x40, 0x41}.
Bytes FloatRegister(uint8_t reg, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    return {reg, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}

class VexaUltraCountConvertHead : public ::testing::Test {
protected:
    // camera is built from *head, so head must stay declared before it. The default argument lets
    // TEST_F construct the fixture without arguments, while the PCI fixture passes its own
    // transport.
    explicit VexaUltraCountConvertHead(Transport transport = Transport::Usb)
        : head(std::make_unique<OrvelSim::SimulatedHead>(VexaUltraCamera(transport))),
          camera(*head),
          countConvert(TCountConvert::Create(17, nullptr)) {}

    // Decodes the registers anew on each call, so it shows what reached the head and not what the
    // converter believes it sent.
    HeadCountConversion HeadState() const {
        return OrvelSim::HeadProcessingRegisters(head->Controller()).CountConversion();
    }

    std::unique_ptr<OrvelSim::SimulatedHead> head;
    OrvelTest::SimCameraI2CEntryPoints camera;
    std::unique_ptr<TCountConvert> countConvert;
};

// A new converter is in mode 0, where the values passed in are not sent; the control byte 0 alone
// goes to device 112.
TEST_F(VexaUltraCountConvertHead, ModeZeroWritesOnlyTheControlRegister) {
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{110, 0}}));
    EXPECT_EQ(camera.writes.at(0).device, 112);
    EXPECT_EQ(HeadState().mode, 0);
}

struct ControlCase {
    int32_t mode;
    float sensitivity;
    int32_t gain;
    float quantumEfficiency;
    uint8_t control;
};

// The control byte is 1 + 2 * mode, giving 3 or 5, with 128 added in some rows. In mode 1,
// sensitivity 12 with gain 10 gives 131, but 10 with gain 10 stays at 3. In mode 2 the same 10 and
// 10 with a quantum efficiency of 0.5 gives 133, while 5 with 0.9 stays at 5.
TEST_F(VexaUltraCountConvertHead, ProgramsControlByteAndValuesOfEachMode) {
    const std::vector<ControlCase> cases{
        {1, 12.0f, 10, 0.9f, 131}, {1, 5.0f, 10, 0.9f, 3},  {2, 12.0f, 10, 0.9f, 133},
        {2, 5.0f, 10, 0.9f, 5},    {1, 10.0f, 10, 0.5f, 3}, {2, 10.0f, 10, 0.5f, 133},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " sensitivity " << c.sensitivity
                                          << " qe " << c.quantumEfficiency);
        // A new converter remembers no earlier writes, so each row sends all three values even
        // where they equal those of the row before.
        auto fresh = TCountConvert::Create(26, nullptr);
        ASSERT_TRUE(fresh->SetMode(c.mode));
        camera.writes.clear();
        EXPECT_EQ(fresh->ApplyToHead(camera, c.sensitivity, c.gain, c.quantumEfficiency), kSuccess);
        const std::vector<Bytes> expected{{110, c.control},
                                          FloatRegister(113, c.sensitivity),
                                          {114, static_cast<uint8_t>(c.gain), 0},
                                          FloatRegister(115, c.quantumEfficiency)};
        EXPECT_EQ(camera.WrittenBytes(), expected);
        const HeadCountConversion state = HeadState();
        EXPECT_EQ(state.control, c.control);
        EXPECT_EQ(state.mode, c.mode);
        EXPECT_EQ(state.sensitivity, c.sensitivity);
        EXPECT_EQ(state.gain, c.gain);
        EXPECT_EQ(state.quantumEfficiency, c.quantumEfficiency);
    }
}

// The second call has nothing new and sends the control byte alone. Gain 300 is 0x012C and goes
// out low byte first as 0x2C, 0x01. The control byte drops from 131 to 3 because it depends on the
// gain as well as the mode.
TEST_F(VexaUltraCountConvertHead, OnlyChangedValuesAreWrittenAgain) {
    countConvert->SetMode(TCountConvert::kModeElectrons);
    ASSERT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kSuccess);

    camera.writes.clear();
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{110, 131}}));

    camera.writes.clear();
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 300, 0.9f), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{110, 3}, {114, 0x2C, 0x01}}));
    EXPECT_EQ(HeadState().gain, 300);
}

// Sensitivity and quantum efficiency of 0 are taken as already in the head and skipped on the
// first call, but the gain is sent regardless.
TEST_F(VexaUltraCountConvertHead, FirstCallAfterResetWritesTheGainAndNonZeroValues) {
    countConvert->SetMode(TCountConvert::kModeElectrons);
    EXPECT_EQ(countConvert->ApplyToHead(camera, 0.0f, 10, 0.0f), kSuccess);
    EXPECT_EQ(camera.WrittenBytes(), (std::vector<Bytes>{{110, 3}, {114, 10, 0}}));
}

// The gain register has 16 bits, so larger gains stop at 65535. Plain truncation would turn 70000
// into 4464, a plausible but wrong gain.
TEST_F(VexaUltraCountConvertHead, GainIsKeptWithinWhatTheRegisterHolds) {
    countConvert->SetMode(TCountConvert::kModeElectrons);
    EXPECT_EQ(countConvert->ApplyToHead(camera, 0.5f, 0, 0.0f), kSuccess);
    EXPECT_EQ(HeadState().gain, 1) << "a gain below 1 is taken as 1";
    EXPECT_EQ(countConvert->ApplyToHead(camera, 0.5f, -20, 0.0f), kSuccess);
    EXPECT_EQ(HeadState().gain, 1);
    EXPECT_EQ(countConvert->ApplyToHead(camera, 0.5f, 70000, 0.0f), kSuccess);
    EXPECT_EQ(HeadState().gain, 0xFFFF) << "not wrapped to 70000 - 65536";
}

TEST_F(VexaUltraCountConvertHead, RefusedControlWriteStopsTheCallAndIsRepeatedNextTime) {
    countConvert->SetMode(TCountConvert::kModePhotons);
    camera.refusal = kAcquiring;
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kAcquiring);
    // The fake camera records a write before refusing it, so a size of 1 means that the call gave
    // up after the control byte.
    EXPECT_EQ(camera.writes.size(), 1u);
    EXPECT_EQ(HeadState().control, 0) << "nothing reached the head";

    camera.refusal = 0;
    camera.writes.clear();
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kSuccess);
    // All four writes go out, because the refused call must not mark any value as sent.
    EXPECT_EQ(camera.writes.size(), 4u);
    EXPECT_EQ(HeadState().quantumEfficiency, 0.9f);
}

TEST_F(VexaUltraCountConvertHead, FailedValueWriteSkipsTheRestAndIsRepeatedNextTime) {
    countConvert->SetMode(TCountConvert::kModeElectrons);
    camera.refusal = kAcquiring;
    // The index counts from 0 over the recorded writes, so 2 is the third one.
    camera.refusedWrites = {2};  // the control and sensitivity writes pass, the gain write fails
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kAcquiring);
    EXPECT_EQ(camera.writes.size(), 3u);

    camera.refusal = 0;
    camera.refusedWrites.clear();
    camera.writes.clear();
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kSuccess);
    // Sensitivity is missing from this list because it got through before the failure. Only the
    // gain that failed and the quantum efficiency that was never tried follow the control byte.
    EXPECT_EQ(camera.WrittenBytes(),
              (std::vector<Bytes>{{110, 131}, {114, 10, 0}, FloatRegister(115, 0.9f)}));
}

// Here the failure comes from the bus and not from the camera's refusal, and it ends the call
// after the control byte in the same way.
TEST_F(VexaUltraCountConvertHead, HeadThatDoesNotAnswerReportsTheTransferError) {
    countConvert->SetMode(TCountConvert::kModeElectrons);
    head->Faults().SetI2CNack(112, true);
    const uint32_t result = countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f);
    EXPECT_NE(result, kSuccess);
    EXPECT_EQ(camera.writes.size(), 1u);
}

// The call selects the head bus (0), writes, and selects the external bus again (1). The second
// pass refuses the write to show that the selection is restored on the error path too; otherwise
// the user's next external transfer would go to the head.
TEST_F(VexaUltraCountConvertHead, WritesReachTheHeadBusWhileTheExternalBusIsSelected) {
    countConvert->SetMode(TCountConvert::kModeElectrons);
    for (const uint32_t refusal : {0u, kAcquiring}) {
        camera.externalSelected = true;
        camera.refusal = refusal;
        camera.writes.clear();
        camera.selectionChanges.clear();
        countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f);
        ASSERT_FALSE(camera.writes.empty());
        for (const auto& write : camera.writes) {
            EXPECT_FALSE(write.externalSelected) << "refusal " << refusal;
        }
        EXPECT_TRUE(camera.externalSelected) << "selection restored, refusal " << refusal;
        EXPECT_EQ(camera.selectionChanges, (std::vector<uint32_t>{0, 1}));
    }
    EXPECT_EQ(camera.externalDevice->RegisterByte(110), 0) << "nothing on the external bus";
    // 131 was written by the first pass. The refused second pass leaves the register as it was.
    EXPECT_EQ(HeadState().control, 131);
}

// With the head bus already selected, no selection call is made at all, not even a redundant one.
TEST_F(VexaUltraCountConvertHead, SelectionIsLeftAloneWhenTheHeadBusIsSelected) {
    countConvert->SetMode(TCountConvert::kModeElectrons);
    countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f);
    EXPECT_TRUE(camera.selectionChanges.empty());
    EXPECT_FALSE(camera.externalSelected);
}

// Product 15 returns kHeadDoesNotConvert before any write or bus selection, even with a mode set
// and the external bus selected, so the caller knows that the conversion is still to be done.
TEST(GenericCountConvertHead, LeavesTheConversionToTheHostAndTouchesNothing) {
    const auto head = std::make_unique<OrvelSim::SimulatedHead>(VexaUltraCamera(Transport::Usb));
    OrvelTest::SimCameraI2CEntryPoints camera(*head);
    camera.externalSelected = true;
    const auto countConvert = TCountConvert::Create(15, nullptr);
    countConvert->SetMode(TCountConvert::kModeElectrons);
    EXPECT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f),
              TCountConvert::kHeadDoesNotConvert);
    EXPECT_TRUE(camera.writes.empty());
    EXPECT_TRUE(camera.selectionChanges.empty());
}

// Over the command mailbox of a PCI controller card the same registers reach the head, and the
// host reads them back with a pointer write and a burst read.
class VexaUltraCountConvertPciHead : public VexaUltraCountConvertHead {
protected:
    VexaUltraCountConvertPciHead() : VexaUltraCountConvertHead(Transport::Pci) {}
};

TEST_F(VexaUltraCountConvertPciHead, RegistersReadBackThroughTheMailbox) {
    countConvert->SetMode(TCountConvert::kModePhotons);
    ASSERT_EQ(countConvert->ApplyToHead(camera, 12.0f, 10, 0.9f), kSuccess);
    // One command 29 for each of the four register writes. This is checked before the test's own
    // transfers, so the list holds only what ApplyToHead sent.
    EXPECT_EQ(camera.Controller().mailboxCommands, (std::vector<uint32_t>{29, 29, 29, 29}));

    auto& controller = camera.Controller();
    // A write of the register number alone sets where the burst read starts; the four bytes of the
    // float then come back without a register byte.
    const std::array<uint8_t, 1> pointer{113};
    ASSERT_EQ(controller.I2CBlockWrite(112, pointer), kSuccess);
    std::array<uint8_t, 4> sensitivity{};
    ASSERT_EQ(controller.I2CBurstRead(112, sensitivity), kSuccess);
    const Bytes written = FloatRegister(113, 12.0f);
    // FloatRegister puts the register number first, so the comparison starts one byte later.
    EXPECT_EQ(Bytes(sensitivity.begin(), sensitivity.end()),
              Bytes(written.begin() + 1, written.end()));
    uint8_t control = 0;
    ASSERT_EQ(controller.I2CRead(112, 110, control), kSuccess);
    EXPECT_EQ(control, 133);
}

}  // namespace
