// The head controller's front-end start-up after a firmware download, the Tirel 285 and Ovida
// front ends, and the photon-counting registers, against the simulated USB head.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "head/AFEOvida.h"
#include "head/AFETirel285.h"
#include "head/MicroSimulation.h"
#include "settings/AcqData.h"
#include "settings/PhotonCounting.h"
#include "support/ResultCodes.h"

namespace {

using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;
using AutoEMBlock = std::array<uint8_t, 5>;

constexpr uint8_t kControlDevice = 112;
constexpr uint8_t kAutoEMRequest = 0xBC;
constexpr int32_t kHostToDevice = 0;
constexpr int32_t kDeviceToHost = 1;

// A strategy that counts by its divisions, which no operation of the system switches on yet.
class DivisionModePhotonCounting final : public TVexaUltraPhotonCounting {
public:
    // The flag is set directly, so that WritePhotonCountingRegisters takes its division branch.
    DivisionModePhotonCounting() { mbDivisionMode = true; }
};

class MicroFrontEndTest : public MicroUsbTest {
protected:
    // A USB head of `productId` whose camera firmware runs, with the download step done.
    Micro& MicroAfterFirmware(int32_t productId = 12) {
        // InitialiseFrontEnd acts only after a firmware download, so LoadFirmware must have run.
        // There are two logs to empty: ClearTraffic drops the USB requests, and the bus log holds
        // the I2C transfers.
        AttachProgrammedCamera(productId);
        Micro& micro = MakeMicro();
        EXPECT_TRUE(micro.LoadFirmware());
        ClearTraffic();
        Head().Bus().Log().Clear();
        return micro;
    }

    AutoEMBlock ReadAutoEMBlock(Micro& micro) {
        // A failed request is reported but does not stop the test, and the caller then gets
        // whatever the zeroed block holds.
        AutoEMBlock block{};
        EXPECT_EQ(micro.OrvelVendorRequest(kAutoEMRequest, 0, 0, kDeviceToHost, block), kSuccess);
        return block;
    }
    void WriteAutoEMBlock(Micro& micro, AutoEMBlock block) {
        EXPECT_EQ(micro.OrvelVendorRequest(kAutoEMRequest, 0, 0, kHostToDevice, block), kSuccess);
    }

    // The AUTO_EM requests that went out (host to device) since the last ClearTraffic.
    std::size_t AutoEMWrites() {
        const auto log = Bus().TransferLog();
        // Bit 7 of a USB request type marks the direction and is clear for host to device.
        // RequestsOf counts reads as well, so the two together tell a read alone from a read
        // followed by a write.
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const auto& r) {
            return r.kind == OrvelSim::UsbTransferRecord::Kind::control &&
                   r.setup.request == kAutoEMRequest && (r.setup.requestType & 0x80) == 0;
        }));
    }
};

TEST_F(MicroFrontEndTest, NothingHappensBeforeAFirmwareDownload) {
    // Product 7 is a Tirel 285 head once its firmware is loaded, so only the missing download can
    // explain why no front end appears here.
    AttachProgrammedCamera(7);
    Micro& micro = MakeMicro();
    ClearTraffic();
    Head().Bus().Log().Clear();

    micro.InitialiseFrontEnd(true, 0x01);

    EXPECT_FALSE(micro.IsTirel285());
    EXPECT_EQ(micro.GetAnalogFrontEnd(), nullptr);
    EXPECT_TRUE(Traffic().empty());
    EXPECT_EQ(RequestsOf(kAutoEMRequest), 0u);
}

TEST_F(MicroFrontEndTest, FrontEndIsInitialisedOnceAfterTheFirmware) {
    Micro& micro = MicroAfterFirmware();

    micro.InitialiseFrontEnd(false, 0x01);

    // One request means that the block was read and found clear. The register then gets the flags
    // passed in with bit 3 added: 0x01 | 0x08 = 0x09.
    EXPECT_EQ(RequestsOf(kAutoEMRequest), 1u) << "flags already clear: read only";
    EXPECT_EQ(WritesTo(Traffic(), kControlDevice), (std::vector<Bytes>{{0xC9, 0x09}}));
    EXPECT_EQ(micro.GetAnalogFrontEnd(), nullptr) << "not a Tirel 285 head";

    ClearTraffic();
    Head().Bus().Log().Clear();
    // The first call used up the pending initialisation. A second call, even through the Tirel
    // entry point, must send nothing until another download.
    micro.InitialiseFrontEnd(false, 0x01);
    micro.InitialiseTirelHead(true, 0x01);
    EXPECT_EQ(RequestsOf(kAutoEMRequest), 0u);
    EXPECT_TRUE(Traffic().empty());
    EXPECT_FALSE(micro.IsTirel285());
}

TEST_F(MicroFrontEndTest, SetAutomaticEMFlagsAreClearedAndTheRestKept) {
    Micro& micro = MicroAfterFirmware();
    // The first two bytes are the flags, and one that is not zero is enough to cause a write. The
    // whole block is sent back, so the other three bytes must be carried over from the read.
    WriteAutoEMBlock(micro, {0, 7, 3, 4, 5});
    ClearTraffic();

    // Bit 3 is already set in 0x08, so this start-up has no reason to write the control register.
    micro.InitialiseFrontEnd(false, 0x08);

    EXPECT_EQ(AutoEMWrites(), 1u);
    EXPECT_EQ(ReadAutoEMBlock(micro), (AutoEMBlock{0, 0, 3, 4, 5}));
}

TEST_F(MicroFrontEndTest, AutomaticEMBlockThatCannotBeReadIsNotWritten) {
    Micro& micro = MicroAfterFirmware();
    WriteAutoEMBlock(micro, {1, 2, 3, 4, 5});
    ClearTraffic();

    // The stall makes the read fail. Writing anyway would replace the camera's last three bytes
    // with values that were never read. The stall is lifted before the block is read back for the
    // check.
    Head().Faults().usbStall = true;
    micro.ClearAutoEMFlag();
    Head().Faults().usbStall = false;

    // One request in all: the failed read is not repeated.
    EXPECT_EQ(RequestsOf(kAutoEMRequest), 1u);
    EXPECT_EQ(AutoEMWrites(), 0u);
    EXPECT_EQ(ReadAutoEMBlock(micro), (AutoEMBlock{1, 2, 3, 4, 5}));
}

TEST_F(MicroFrontEndTest, TirelHeadKeepsItsAutomaticEMFlagsAndGetsItsFrontEnd) {
    Micro& micro = MicroAfterFirmware(7);
    WriteAutoEMBlock(micro, {1, 1, 0, 0, 0});
    ClearTraffic();

    micro.InitialiseTirelHead(true, 0x00);

    EXPECT_TRUE(micro.IsTirel285());
    // The cast checks the concrete class, since a non-null pointer alone would accept another kind
    // of front end.
    EXPECT_NE(dynamic_cast<AFETirel285*>(micro.GetAnalogFrontEnd()), nullptr);
    // On this head the flags are not even read, unlike on the others, where a read comes first.
    EXPECT_EQ(RequestsOf(kAutoEMRequest), 0u);
    EXPECT_EQ(WritesTo(Traffic(), kControlDevice), (std::vector<Bytes>{{0xC9, 0x08}}))
        << "creating the front end sends nothing";
}

TEST_F(MicroFrontEndTest, FrontEndControlSetsBitThreeUnlessItIsSet) {
    // Each expected byte is the flags OR 0x08, so 0xF7 becomes 0xFF. Where bit 3 is already set,
    // the byte would not change and no write is expected.
    const struct {
        uint8_t flags;
        std::vector<Bytes> writes;
    } cases[] = {
        {0x01, {{0xC9, 0x09}}},
        {0x00, {{0xC9, 0x08}}},
        {0xF7, {{0xC9, 0xFF}}},
        {0x09, {}},
        {0xFF, {}},
    };
    Micro& micro = MicroAfterFirmware();
    for (const auto& c : cases) {
        Head().Bus().Log().Clear();
        micro.SetFrontEndControl(c.flags);
        EXPECT_EQ(WritesTo(Traffic(), kControlDevice), c.writes) << int{c.flags};
    }
}

TEST_F(MicroFrontEndTest, OvidaFrontEndIsMadeOnceAndWritesOnlyChanges) {
    Micro& micro = MicroAfterFirmware(14);
    constexpr uint8_t kPort = AFEOvida::kPortSelector;

    micro.ApplyOvidaFrontEnd(500, 40, 200);
    const std::size_t firstFrames = Head().AnalogFrontEnds().Frames().size();
    EXPECT_GT(firstFrames, 3u) << "start-up values first";
    // None of the three arguments gives 128, so this value comes from the start-up sequence.
    EXPECT_EQ(Head().AnalogFrontEnds().Register(kPort, 0), uint16_t{128});
    EXPECT_EQ(Head().AnalogFrontEnds().Register(kPort, 1), uint16_t{500});
    // The second argument goes to all four registers from 4 to 7.
    for (uint8_t reg = 4; reg <= 7; ++reg) {
        EXPECT_EQ(Head().AnalogFrontEnds().Register(kPort, reg), uint16_t{40}) << int{reg};
    }
    EXPECT_EQ(Head().AnalogFrontEnds().Register(kPort, 2), uint16_t{200});

    Head().AnalogFrontEnds().ClearFrames();
    // Only the third argument differs from the last call, so a single frame for register 2 is
    // expected. A front end made anew would repeat its start-up frames here.
    micro.ApplyOvidaFrontEnd(500, 40, 201);
    const auto frames = Head().AnalogFrontEnds().Frames();
    ASSERT_EQ(frames.size(), 1u) << "no second start-up, unchanged values not sent";
    EXPECT_EQ(frames.front().reg, 2);
    EXPECT_EQ(frames.front().value, 201);

    Head().AnalogFrontEnds().ClearFrames();
    // The values are one above 1023, 63 and 255. Nothing is sent, and register 1 keeps the 500
    // from before.
    micro.ApplyOvidaFrontEnd(1024, 64, 256);
    EXPECT_TRUE(Head().AnalogFrontEnds().Frames().empty()) << "out of range: refused";
    EXPECT_EQ(Head().AnalogFrontEnds().Register(kPort, 1), uint16_t{500});
}

TEST_F(MicroFrontEndTest, OvidaFrontEndIsLeftAloneOnOtherHeads) {
    Micro& micro = MicroAfterFirmware(12);
    micro.ApplyOvidaFrontEnd(500, 40, 200);
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(MicroFrontEndTest, DivisionModeWritesItsThresholdsLowByteFirst) {
    Micro& micro = MicroAfterFirmware(17);
    TAcqData& settings = Slots().Settings(0);
    // The settings take ownership of the strategy.
    settings.SetPhotonCounting(std::make_unique<DivisionModePhotonCounting>());
    // In division mode this value is ignored and register 0xFA gets 0.
    settings.mPhotonCountingLevels.mControl = 0x55;
    settings.mPhotonCountingLevels.mDivision = 3;
    // 1000 is 0x03E8, so 0xE8 goes out before 0x03.
    settings.mPhotonCountingLevels.mFirstThreshold = 1000;
    settings.mPhotonCountingLevels.mSecondThreshold = 0x7FFFFFFF;  // low 16 bits: 65535

    micro.WritePhotonCountingRegisters(settings);

    EXPECT_EQ(WritesTo(Traffic(), kControlDevice),
              (std::vector<Bytes>{{0xFA, 0}, {0x6D, 3}, {0x6B, 0xE8, 0x03}, {0x6C, 0xFF, 0xFF}}));
    // Starting from 0xEE shows that the 0 checked below really came from the head.
    uint8_t control = 0xEE;
    uint8_t division = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 0xFA, control), kSuccess);
    EXPECT_EQ(micro.I2CRead(kControlDevice, 0x6D, division), kSuccess);
    EXPECT_EQ(control, 0);
    EXPECT_EQ(division, 3);
    EXPECT_EQ(Head().Controller().Register(0x6B), (Bytes{0xE8, 0x03}));
    EXPECT_EQ(Head().Controller().Register(0x6C), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(micro.GetFrontEndAddress(), 0x61);
    EXPECT_EQ(micro.GetFrontEndAddress2(), 0x41);
}

TEST_F(MicroFrontEndTest, CountingWithoutDivisionsWritesTheControlByte) {
    Micro& micro = MicroAfterFirmware(17);
    // Both addresses start at 0x2B. Writing the photon-counting registers moves them to 0x61 and
    // 0x41, with or without divisions.
    EXPECT_EQ(micro.GetFrontEndAddress(), 0x2B);
    EXPECT_EQ(micro.GetFrontEndAddress2(), 0x2B);
    TAcqData& settings = Slots().Settings(0);
    settings.SetPhotonCounting(TPhotonCounting::Create(17, nullptr));
    // 0x105 is cut to 0x05. The division count of 3 is ignored as well: register 0x6D gets 0 and
    // no thresholds are sent.
    settings.mPhotonCountingLevels.mControl = 0x105;  // the low byte counts
    settings.mPhotonCountingLevels.mDivision = 3;

    micro.WritePhotonCountingRegisters(settings);

    EXPECT_EQ(WritesTo(Traffic(), kControlDevice), (std::vector<Bytes>{{0xFA, 0x05}, {0x6D, 0}}));
    uint8_t control = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 0xFA, control), kSuccess);
    EXPECT_EQ(control, 0x05);
    EXPECT_EQ(micro.GetFrontEndAddress(), 0x61);
    EXPECT_EQ(micro.GetFrontEndAddress2(), 0x41);
}

TEST_F(MicroFrontEndTest, SettingsWithoutPhotonCountingCountWithoutDivisions) {
    Micro& micro = MicroAfterFirmware(17);
    TAcqData& settings = Slots().Settings(0);
    // The rest of the test only means something if no strategy is set. A null strategy must lead
    // to the same writes as one that does not use divisions.
    ASSERT_EQ(settings.GetPhotonCounting(), nullptr);
    settings.mPhotonCountingLevels.mControl = 2;

    micro.WritePhotonCountingRegisters(settings);

    EXPECT_EQ(WritesTo(Traffic(), kControlDevice), (std::vector<Bytes>{{0xFA, 2}, {0x6D, 0}}));
}

}  // namespace
