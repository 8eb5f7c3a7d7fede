// The gain-table writers and the EM offset compensation on simulated heads: which table entries
// reach the head's main controller and the compensation DAC for the current readout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "MicroSimulation.h"
#include "head/HeadSetup.h"
#include "head/Micro.h"
#include "settings/AcqData.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kController = 112;
constexpr uint8_t kCompensationDAC = 13;

// One readout on channel 0 at 10 MHz.
void SingleReadout(TAcqData& settings) {
    settings.number_readout_speeds = 1;
    settings.readout_index = 0;
    settings.readout_speed[0] = 10.0f;
    settings.readout_channel[0] = 0;
}

// ChNormal, ChMin, ChMax and ChRange of pre-amp row 0 at every speed position.
void FillRow(TChannelRecord& channel, int32_t normal, int32_t minimum, int32_t maximum,
             int32_t range) {
    // All speed positions get the same values, so a test does not depend on which position the 10
    // MHz readout is matched to.
    for (int speed = 0; speed < TChannelRecord::kSpeedPositions; ++speed) {
        channel.mGainTableA[0][speed] = normal;
        channel.mGainTableB[0][speed] = minimum;
        channel.mGainTableC[0][speed] = maximum;
        channel.mGainTableD[0][speed] = range;
    }
}

std::vector<Bytes> ControllerRegisterWrites(const std::vector<OrvelSim::I2CTransfer>& traffic,
                                            uint8_t first, uint8_t last) {
    std::vector<Bytes> writes;
    for (const Bytes& bytes : WritesTo(traffic, kController)) {
        // The first byte of a write is the register number, and an empty write has none, so it is
        // skipped before that byte is read. Both bounds are included and the order of the writes
        // is kept.
        if (!bytes.empty() && bytes[0] >= first && bytes[0] <= last) {
            writes.push_back(bytes);
        }
    }
    return writes;
}

class MicroGainTablesPciTest : public MicroPciTest {
protected:
    void SetUp() override {
        MicroPciTest::SetUp();
        // The head is opened before each test, so its opening traffic may still be in the log.
        // Tests that look at the compensation DAC empty the log first.
        OpenMicro();
        SingleReadout(Settings());
    }
    TAcqData& Settings() { return Slots().Settings(0); }
};

TEST_F(MicroGainTablesPciTest, GainTableEntriesNeedStructureVersion15) {
    const std::array<uint8_t, 16> control{};
    // The first gain is the one expected on the bus. Its two bytes differ, which shows the order:
    // 0x34 to register 155, then 0x12 to 156.
    const std::array<uint16_t, 4> gains{0x1234, 2, 3, 4};
    const std::array<uint16_t, 16> dividers{0x0A0B};
    const std::array<uint8_t, 16> codes{};
    const std::array<uint16_t, 64> values{};
    TheMicro().SetGainTables(
        {control, gains, dividers, codes, codes, values, values, values, values});
    // One below the limit, so neither writer may touch registers 155 to 158.
    Settings().miEPROMVersion = 14;
    TheMicro().WriteGainTableEntry(Settings());
    TheMicro().WriteExtendedGainTableEntry(Settings());
    EXPECT_TRUE(ControllerRegisterWrites(Traffic(), 155, 158).empty());

    Settings().miEPROMVersion = 15;
    TheMicro().WriteGainTableEntry(Settings());
    TheMicro().WriteExtendedGainTableEntry(Settings());
    // Without per-channel pre-amp gains the extended entry repeats the gain-table entry.
    EXPECT_EQ(ControllerRegisterWrites(Traffic(), 155, 158),
              (std::vector<Bytes>{{155, 0x34}, {156, 0x12}, {157, 0x34}, {158, 0x12}}));
}

TEST_F(MicroGainTablesPciTest, GainValueIsSentOnlyWhenItChangesAndAfterASuccessfulWrite) {
    std::array<uint16_t, 64> table{};
    // The table holds four gains per readout, so the position is 4 * readout + gain, here 1.
    table[4 * 0 + 1] = 0x0102;  // readout 0, pre-amp gain 1
    Settings().mPreAmpGainIndex = 1;
    const auto valueWrites = [&] { return ControllerRegisterWrites(Traffic(), 139, 139).size(); };

    // The head does not acknowledge this write, so the value must not be remembered as sent. If it
    // were, the next call would take it as unchanged and the head would never get it.
    Head().Faults().SetI2CNack(kController, true);
    TheMicro().WriteGainValue(table, Settings());
    Head().Faults().SetI2CNack(kController, false);
    // Drops the failed attempt from the log, so that the count below covers only the two later
    // calls.
    Head().Bus().Log().Clear();
    TheMicro().WriteGainValue(table, Settings());
    TheMicro().WriteGainValue(table, Settings());
    ASSERT_EQ(valueWrites(), 1u) << "resent after the failure, then not again";
    EXPECT_EQ(ControllerRegisterWrites(Traffic(), 139, 139)[0], (Bytes{139, 0x02, 0x01}));

    // A pre-amp gain beyond the table's four per readout: nothing.
    Settings().mPreAmpGainIndex = 4;
    // The new contents differ from the last value sent, so a stray write could not be hidden by
    // the check for unchanged values. Gain 4 would otherwise land on the first entry of readout 1.
    table.fill(7);
    TheMicro().WriteGainValue(table, Settings());
    EXPECT_EQ(valueWrites(), 1u);
}

// Offset compensation of a structure-6 head with the EM gain off: v = 4095 - 4095 (A - base) / D
// = -3.6 with A = 41986, base 1000, D = 40950.
TEST_F(MicroGainTablesPciTest, NegativeOffsetGoesToChannelTwoAfterChannelOneIsZeroed) {
    TAcqData& s = Settings();
    s.miEPROMVersion = 6;
    s.Gain = 0;
    FillRow(s.mADChannel[0], 41986, 2000, 3000, 40950);
    Head().Bus().Log().Clear();
    EXPECT_EQ(TheMicro().WriteEMOffsetCompensation(s), kSuccess);
    // The magnitude 3.6 is rounded to 4. The second byte is 32 plus the top four bits of the
    // 12-bit value and the third is the low eight, giving 32 and 4. Channel one is zeroed first so
    // that an earlier positive offset does not stay in force.
    EXPECT_EQ(WritesTo(Traffic(), kCompensationDAC), (std::vector<Bytes>{{1, 32, 0}, {2, 32, 4}}));
}

TEST_F(MicroGainTablesPciTest, OffsetCompensationWithAnUnsetEntryWritesNothing) {
    TAcqData& s = Settings();
    s.miEPROMVersion = 30;
    // Both 0 and -1 in ChMin count as unset. The call still reports success, so a caller cannot
    // tell from the result that no compensation was applied.
    for (const int32_t unset : {0, -1}) {
        FillRow(s.mADChannel[0], 1500, unset, 3000, 4000);
        Head().Bus().Log().Clear();
        EXPECT_EQ(TheMicro().WriteEMOffsetCompensation(s), kSuccess) << unset;
        EXPECT_TRUE(WritesTo(Traffic(), kCompensationDAC).empty()) << unset;
    }
}

TEST_F(MicroGainTablesPciTest, OffsetMagnitudeSaturatesAtTheDACScale) {
    TAcqData& s = Settings();
    s.miEPROMVersion = 30;
    // Far below the baseline: an offset beyond the DAC's scale.
    FillRow(s.mADChannel[0], -30000, 2000, 3000, 100);
    Head().Bus().Log().Clear();
    TheMicro().WriteEMOffsetCompensation(s);
    // The offset is positive, so the channels swap roles: two is zeroed, then one is set. The
    // magnitude is held at 4095, which gives 32 + 15 = 47 and 255. Without the limit, higher bits
    // would spill into the upper part of the second byte.
    EXPECT_EQ(WritesTo(Traffic(), kCompensationDAC),
              (std::vector<Bytes>{{2, 32, 0}, {1, 47, 255}}));
}

// A head with per-channel gains (product 13) whose tables hold no entry for the selected gain:
// no position, so no table write.
TEST_F(MicroUsbTest, NoEntryForTheSelectedGainWritesNoTableEntry) {
    AttachProgrammedCamera(13);
    Micro& micro = MakeMicro();
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    TAcqData& s = Slots().Settings(0);
    SingleReadout(s);
    s.miEPROMVersion = 30;
    s.mPreAmpGainRequestIndex = 0;
    const std::array<uint8_t, 16> control{};
    const std::array<uint16_t, 4> gains{};
    const std::array<uint16_t, 16> dividers{};
    const std::array<uint8_t, 16> codes{};
    const std::array<uint16_t, 64> values{};
    micro.SetGainTables({control, gains, dividers, codes, codes, values, values, values, values});
    // Both lookups report -1 for no entry. The writers must test for it before they index a table.
    EXPECT_EQ(micro.GetGainTableIndex(s), -1);
    EXPECT_EQ(micro.GetGainValueIndex(s), -1);
    Head().Bus().Log().Clear();
    micro.WriteExtendedGainTableEntry(s);
    std::array<uint16_t, 64> table{};
    // The table is filled with a value other than zero and the range checked below runs from 139
    // to 158, so it covers the gain value as well as the table entries.
    table.fill(5);
    micro.WriteGainValue(table, s);
    EXPECT_TRUE(ControllerRegisterWrites(Traffic(), 139, 158).empty());
}

// Kolm-XL: the compensation value by pixel depth and amplifier, to register 48 of device 64,
// sent only when it changes.
TEST_F(MicroUsbTest, KolmXLCompensationFollowsDepthAndAmplifier) {
    OrvelSim::CameraDescription camera = MicroUsbCamera(22);
    // Device 64 is added to the simulated camera's list and the devices already there stay.
    camera.registerDevices.push_back(64);
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    AttachCamera(camera, options);
    Micro& micro = MakeMicro();
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    TAcqData& s = Slots().Settings(0);
    SingleReadout(s);
    s.miEPROMVersion = 41;
    TChannelRecord& channel = s.mADChannel[0];
    for (int speed = 0; speed < TChannelRecord::kSpeedPositions; ++speed) {
        // Both bytes of an entry are equal and no two tables share a value, so the byte seen on
        // the bus names the table it came from: 5 can only be ChHROffset.
        channel.mGainTableA[0][speed] = 0x0101;  // ChNormal
        channel.mGainTableB[0][speed] = 0x0202;  // ChMin
        channel.mGainTableC[0][speed] = 0x0303;  // ChMax
        channel.mGainTableD[0][speed] = 0x0404;  // ChRange
        channel.mGainTableF[0][speed] = 0x0505;  // ChHROffset
        channel.mGainTableE[0][speed] = 0x0606;  // ChHRRange
    }
    struct Case {
        int32_t depth;
        int32_t amplifier;
        uint8_t value;
    };
    // Depth picks a pair of tables and the amplifier one of the pair: 16 bits uses ChNormal or
    // ChMin, 18 bits ChMax or ChRange, 20 bits ChHROffset or ChHRRange. Each case gives a value
    // different from the one before, so the check for unchanged values never holds a write back.
    for (const Case& c : {Case{16, 0, 1}, Case{16, 1, 2}, Case{18, 0, 3}, Case{18, 1, 4},
                          Case{20, 0, 5}, Case{20, 1, 6}}) {
        s.mBitsPerPixel = c.depth;
        s.mAmplifier = c.amplifier;
        Head().Bus().Log().Clear();
        EXPECT_EQ(micro.WriteEMCompensationKolm(s), kSuccess);
        EXPECT_EQ(WritesTo(Traffic(), 64), (std::vector<Bytes>{{48, c.value, c.value}}))
            << c.depth << "/" << c.amplifier;
    }
    Head().Bus().Log().Clear();
    // Depth 20 and amplifier 1 are still set from the last case, so the value is again 6.
    micro.WriteEMCompensationKolm(s);
    EXPECT_TRUE(WritesTo(Traffic(), 64).empty()) << "unchanged";

    // A failed write is sent again next time.
    s.mBitsPerPixel = 16;
    Head().Faults().SetI2CNack(64, true);
    EXPECT_NE(micro.WriteEMCompensationKolm(s), kSuccess);
    Head().Faults().SetI2CNack(64, false);
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.WriteEMCompensationKolm(s), kSuccess);
    EXPECT_EQ(WritesTo(Traffic(), 64).size(), 1u);
}

class MicroGainIndexTest : public MicroTest {};

TEST_F(MicroGainIndexTest, KolmXLConventionalAmplifierTakesTheUpperHalfOfTheValues) {
    // Demo mode is enough here, since the test only works out positions and sends nothing it
    // checks.
    WriteIni("[System]\nDemoMode=1\nProductID=22\n");
    Micro& micro = MakeMicro();
    TAcqData& s = Slots().Settings(0);
    s.miEPROMVersion = 41;
    micro.ApplyHeadIdentity(s);
    s.readout_index = 2;
    s.mBitsPerPixel = 18;
    s.mAmplifier = 1;
    // 41 is 4 * 2 for the readout, plus 1 for the 18-bit depth, plus 32 for the upper half of the
    // 64 values. With amplifier 0 the 32 falls away and 9 is left.
    EXPECT_EQ(micro.GetGainValueIndex(s), 41);
    s.mAmplifier = 0;
    EXPECT_EQ(micro.GetGainValueIndex(s), 9);
    // 4 * 16 is 64, already one past the last position.
    s.readout_index = 16;  // past the tables: no position
    EXPECT_EQ(micro.GetGainValueIndex(s), -1);
}

TEST_F(MicroGainIndexTest, PreAmpBitsAreBoundedByTheirTable) {
    WriteIni("[System]\nDemoMode=1\n");
    Micro& micro = MakeMicro();
    TAcqData& s = Slots().Settings(0);
    struct Case {
        int32_t index;
        uint8_t first, second;
    };
    // Indexes 0 to 2 have entries of their own. 3 lies just past them and -5 before them, and both
    // fall back to the bits of index 0.
    for (const Case& c :
         {Case{0, 1, 1}, Case{1, 2, 1}, Case{2, 2, 2}, Case{3, 1, 1}, Case{-5, 1, 1}}) {
        s.mPreAmpGainIndex = c.index;
        // 9 is none of the expected values, so an output that was left unwritten would show.
        uint8_t first = 9;
        uint8_t second = 9;
        micro.GetPreAmpGainBits(s, first, second, 1);
        EXPECT_EQ(first, c.first) << c.index;
        EXPECT_EQ(second, c.second) << c.index;
    }
}

}  // namespace
}  // namespace OrvelTest
