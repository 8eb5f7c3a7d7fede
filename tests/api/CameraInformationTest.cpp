// The camera information items over default.ini's head data as loaded from the simulated EEPROM:
// which ids exist, the byte windows onto the register table, the items with rules of their own,
// the widths every copy keeps to, and the write-back's status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "api/InformationFixture.h"
#include "settings/CCDVoltageAdjust.h"
#include "support/StructureEntries.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
// Exercises the camera information items by id through GetItem, SetItem and GetItemSize, and
// compares the results with the head description and register table behind them. The helpers turn
// typed values and texts into byte buffers, so the size of the C++ type or vector is also the
// buffer length the item sees. Many tests write through an item and inspect the field, or change
// the field and read the item, which catches a mapping that is wrong in the same way in both
// directions. The last test leaves the items and checks the write to the EEPROM.
constexpr uint8_t kUntouched = 0xA5;

class CameraInformationTest : public InformationPciTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the information object is put into a slot that
        // it prepares.
        InformationPciTest::SetUp();
        PutInformationInSlot();
    }

    // GetItem into a buffer of `size` bytes prefilled with kUntouched.
    Bytes Get(uint32_t id, std::size_t size, int32_t expected = TCameraInformation::kItemDone) {
        // The prefill makes untouched bytes visible: a refused read must leave them all, and a
        // short item must leave those beyond its width.
        Bytes buffer(size, kUntouched);
        EXPECT_EQ(Information().GetItem(id, buffer), expected) << "item " << id;
        return buffer;
    }
    template <class T>
    T GetValue(uint32_t id) {
        // T must be at least as wide as the item, or the read is refused and the expectation
        // fails. The value starts at zero, so a failed read does not return stray memory.
        T value{};
        EXPECT_EQ(Information().GetItem(id, {reinterpret_cast<uint8_t*>(&value), sizeof value}),
                  TCameraInformation::kItemDone)
            << "item " << id;
        return value;
    }
    template <class T>
    int32_t SetValue(uint32_t id, T value) {
        return Information().SetItem(id, {reinterpret_cast<const uint8_t*>(&value), sizeof value});
    }
    int32_t SetText(uint32_t id, const std::string& text, std::size_t width) {
        // Shorter texts are padded with zeros. A text as long as the width or longer is cut and
        // arrives without a terminator, so ending the stored string is left to SetItem.
        Bytes buffer(width, 0);
        std::memcpy(buffer.data(), text.data(), std::min(text.size(), width));
        return Information().SetItem(id, buffer);
    }
};

TEST_F(CameraInformationTest, IdsOutsideTheTableAreUnknownAndTouchNothing) {
    // The ids cover both extremes, gaps between existing items, and close neighbours such as 603
    // just below item 604 and 1111 just above item 1110.
    for (const uint32_t id : {0u, 548u, 559u, 600u, 603u, 624u, 1111u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(Information().IsItem(id)) << id;
        EXPECT_EQ(Information().GetItemSize(id), 0u) << id;
        EXPECT_EQ(Get(id, 8, TCameraInformation::kUnknownItem), Bytes(8, kUntouched)) << id;
        const Bytes value(8, 1);
        EXPECT_EQ(Information().SetItem(id, value), TCameraInformation::kUnknownItem) << id;
    }
}

// Items 110 to 539 map to bytes 0 to 429 and items 638 to 1067 to bytes 429 to 858, since 539 -
// 110 and 1067 - 638 are both 429. Byte 429 thus has two ids, and a write through 638 must show up
// under 539.
TEST_F(CameraInformationTest, RegisterWindowsShareByte429) {
    uint8_t* const registers = Settings().SpeedRegisterTable;
    EXPECT_EQ(SetValue<uint8_t>(638, 0x5C), TCameraInformation::kItemDone);
    EXPECT_EQ(registers[429], 0x5C);
    EXPECT_EQ(GetValue<uint8_t>(539), 0x5C);

    EXPECT_EQ(SetValue<uint8_t>(110, 0x11), TCameraInformation::kItemDone);
    EXPECT_EQ(registers[0], 0x11);
    registers[858] = 0x3E;
    EXPECT_EQ(GetValue<uint8_t>(1067), 0x3E);
    EXPECT_EQ(SetValue<uint8_t>(1067, 0x3F), TCameraInformation::kItemDone);
    EXPECT_EQ(registers[858], 0x3F);
}

// Item 611 is byte 0 and item 622 byte 11, so testing the two ends fixes the offset of the whole
// window.
TEST_F(CameraInformationTest, PreAmpResetWindowCoversTheTwelveBytes) {
    EXPECT_EQ(SetValue<uint8_t>(611, 7), TCameraInformation::kItemDone);
    EXPECT_EQ(SetValue<uint8_t>(622, 9), TCameraInformation::kItemDone);
    const auto& bytes = Description().USBQuellDDGSettings.mPAGAmpRst;
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[11], 9);
}

TEST_F(CameraInformationTest, ListedItemsHaveTheirFieldsWidths) {
    // Widths are in bytes and cover whole tables: item 22 is 16 * 5 floats of 4 bytes, 320 in all,
    // and item 78 is four texts of 7 bytes, 28 in all.
    const struct {
        uint32_t id;
        std::size_t width;
    } cases[] = {{1, 11},     {2, 4},     {7, 6},     {12, 16},  {22, 320},    {23, 1},
                 {44, 2},     {50, 384},  {54, 192},  {66, 2},   {72, 30},     {78, 28},
                 {79, 29},    {80, 4},    {90, 80},   {109, 96}, {542, 1},     {561, 16},
                 {590, 4},    {604, 1},   {610, 4},   {629, 4},  {1091, 1728}, {1092, 240},
                 {1097, 384}, {1106, 96}, {1110, 128}};
    for (const auto& c : cases) {
        EXPECT_TRUE(Information().IsItem(c.id)) << c.id;
        EXPECT_EQ(Information().GetItemSize(c.id), c.width) << c.id;
    }
}

TEST_F(CameraInformationTest, EMGainCalibrationItemsComeFromTheEEPROM) {
    // The array is exactly the item's 320 bytes, one row of five coefficients for each SpeedPar
    // entry. SpeedPar3 must therefore land in row 3, which would fail if rows and columns were
    // swapped.
    float coefficients[16][5];
    ASSERT_EQ(
        Information().GetItem(22, {reinterpret_cast<uint8_t*>(coefficients), sizeof coefficients}),
        TCameraInformation::kItemDone);
    const OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("default.ini");
    const std::vector<float> first = OrvelTest::StructureFloats(camera, "SpeedPar0");
    const std::vector<float> fourth = OrvelTest::StructureFloats(camera, "SpeedPar3");
    EXPECT_FLOAT_EQ(coefficients[0][0], first.at(0));
    EXPECT_FLOAT_EQ(coefficients[3][1], fourth.at(1));
    EXPECT_FLOAT_EQ(coefficients[3][3], fourth.at(3));
    EXPECT_EQ(GetValue<uint16_t>(66), 1000);
    EXPECT_EQ(GetValue<int8_t>(23), -65);
    EXPECT_EQ(GetValue<uint8_t>(542), 0);
    EXPECT_EQ(GetValue<int32_t>(2), 30);
}

// These items are copied without conversion, so negative and multi-byte values must arrive in the
// field unchanged.
TEST_F(CameraInformationTest, RawItemsRoundTrip) {
    EXPECT_EQ(SetValue<int8_t>(23, -42), TCameraInformation::kItemDone);
    EXPECT_EQ(Description().EMFitTemp, -42);
    EXPECT_EQ(SetValue<uint16_t>(66, 2345), TCameraInformation::kItemDone);
    EXPECT_EQ(Description().MaxGain, 2345);
    EXPECT_EQ(SetValue<uint32_t>(590, 1), TCameraInformation::kItemDone);
    EXPECT_EQ(Description().USBQuellDDGSettings.mDDGType, 1u);
    EXPECT_EQ(SetValue<float>(1095, 12.5f), TCameraInformation::kItemDone);
    EXPECT_EQ(GetValue<float>(1095), 12.5f);
    // Items 1070 to 1072 are the second converter's normal, maximum and minimum tables.
    Bytes table(384, 0);
    table[0] = 0x77;
    EXPECT_EQ(Information().SetItem(1071, table), TCameraInformation::kItemDone);
    EXPECT_EQ(Description().ChMaxADC2[0][0][0], 0x77);
}

// Each buffer is one byte short. The item must refuse it as a whole instead of copying the part
// that fits, in both directions.
TEST_F(CameraInformationTest, ABufferShorterThanTheItemIsRefusedUntouched) {
    EXPECT_EQ(Get(22, 319, TCameraInformation::kBufferTooSmall), Bytes(319, kUntouched));
    EXPECT_EQ(Get(80, 3, TCameraInformation::kBufferTooSmall), Bytes(3, kUntouched));
    const float before = Description().SpeedPar[0][0];
    EXPECT_EQ(Information().SetItem(22, Bytes(319, 0)), TCameraInformation::kBufferTooSmall);
    EXPECT_EQ(Description().SpeedPar[0][0], before);
    // Reading item 542 changes the record; a refused read must not.
    Description().BrixelWrites[0] = 0;
    Description().BrixelWrites[1] = 9;
    EXPECT_EQ(Information().GetItem(542, {}), TCameraInformation::kBufferTooSmall);
    EXPECT_EQ(Description().BrixelWrites[0], 0);
    EXPECT_EQ(Description().BrixelWrites[1], 9);
}

TEST_F(CameraInformationTest, TextsCopyTheirWidthAndAreStoredTerminated) {
    // Item 7 reads at most 6 bytes: the text and its terminator.
    EXPECT_EQ(Get(7, 8), (Bytes{'Q', 'U', '8', 0, 0, 0, kUntouched, kUntouched}));

    // The helper cuts the text to ABCDEF, and the store then gives up the sixth byte to the
    // terminator, leaving ABCDE.
    EXPECT_EQ(SetText(7, "ABCDEFGH", 6), TCameraInformation::kItemDone);
    EXPECT_STREQ(Description().HeadModelPrefix, "ABCDE");
    EXPECT_EQ(SetText(7, "XY", 6), TCameraInformation::kItemDone);
    EXPECT_STREQ(Description().HeadModelPrefix, "XY");
    // Byte 4 held the E of the previous text; a store that only wrote a terminator after XY would
    // leave it behind.
    EXPECT_EQ(Description().HeadModelPrefix[4], 0) << "the rest of the field is cleared";

    // A field that keeps a byte beyond the item for its terminator takes the whole width.
    const std::string thirty(30, 'n');
    EXPECT_EQ(SetText(72, thirty, 30), TCameraInformation::kItemDone);
    EXPECT_EQ(std::string(Description().szCameraFriendlyName), thirty);

    // Four pattern prefixes of 7 bytes, each cut to 6 characters.
    Bytes names(28, 0);
    // The first text fills its 7 bytes with no terminator, so its G must give way to one. The
    // second starts at byte 7, whatever the length of the first.
    std::memcpy(names.data(), "ABCDEFG", 7);
    std::memcpy(names.data() + 7, "PAT", 3);
    EXPECT_EQ(Information().SetItem(78, names), TCameraInformation::kItemDone);
    EXPECT_STREQ(Description().PatternPrefix[0], "ABCDEF");
    EXPECT_STREQ(Description().PatternPrefix[1], "PAT");
}

TEST_F(CameraInformationTest, MasterFileLoopFlag) {
    THeadDescription& d = Description();
    d.HellLoopMode = true;
    EXPECT_EQ(GetValue<int32_t>(80), 1);
    // Only positive numbers switch the loop on: -5 clears the flag although it is not zero, and 2
    // sets it. The number itself is not kept, so a read returns 0 or 1.
    EXPECT_EQ(SetValue<int32_t>(80, -5), TCameraInformation::kItemDone);
    EXPECT_FALSE(d.HellLoopMode);
    EXPECT_EQ(GetValue<int32_t>(80), 0);
    EXPECT_EQ(SetValue<int32_t>(80, 2), TCameraInformation::kItemDone);
    EXPECT_TRUE(d.HellLoopMode);
}

TEST_F(CameraInformationTest, CalibrationWriteCountCarriesItsTag) {
    // Byte 0 is the tag 0xEB that marks the count in byte 1 as valid. Reading is not passive:
    // without the tag it writes the tag and resets the count to 0.
    uint8_t* const writes = Description().BrixelWrites;
    writes[0] = 0;
    writes[1] = 9;
    EXPECT_EQ(GetValue<uint8_t>(542), 0) << "an untagged count reads as 0";
    EXPECT_EQ(writes[0], 0xEB);
    EXPECT_EQ(writes[1], 0);

    // The tag is in place from the previous read, so the same 9 is now taken as a real count and
    // survives.
    writes[1] = 9;
    EXPECT_EQ(GetValue<uint8_t>(542), 9);
    EXPECT_EQ(writes[0], 0xEB);
    EXPECT_EQ(writes[1], 9);

    // With the tag removed again, a write has to restore it as well as the count, or the next read
    // would throw the 4 away.
    writes[0] = 0;
    EXPECT_EQ(SetValue<uint8_t>(542, 4), TCameraInformation::kItemDone);
    EXPECT_EQ(writes[0], 0xEB);
    EXPECT_EQ(writes[1], 4);
}

TEST_F(CameraInformationTest, FlagItemsKeepBitZero) {
    THeadDescription& d = Description();
    // Bit 0 decides on reading as well as on writing: a stored 2 reads as 0, a written 3 is stored
    // as 1, and a written 2 switches the flag off.
    d.PotsVoltagesEnabled = 2;
    EXPECT_EQ(GetValue<uint8_t>(1107), 0);
    EXPECT_EQ(SetValue<uint8_t>(1107, 3), TCameraInformation::kItemDone);
    EXPECT_EQ(d.PotsVoltagesEnabled, 1);
    EXPECT_EQ(SetValue<uint8_t>(566, 3), TCameraInformation::kItemDone);
    EXPECT_TRUE(d.TemperatureRateControl.TempRateControlEnable);
    EXPECT_EQ(GetValue<uint8_t>(566), 1);
    EXPECT_EQ(SetValue<uint8_t>(566, 2), TCameraInformation::kItemDone);
    EXPECT_FALSE(d.TemperatureRateControl.TempRateControlEnable);
}

TEST_F(CameraInformationTest, PotsVoltagesSpanBothTables) {
    Bytes voltages(96);
    // Giving each byte its own index as value shows where it lands. The first table takes 16 * 3 =
    // 48 bytes, so its last cell [15][2] holds 15 * 3 + 2 = 47 and the second table begins with
    // 48.
    for (std::size_t i = 0; i < voltages.size(); ++i) {
        voltages[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(Information().SetItem(1106, voltages), TCameraInformation::kItemDone);
    EXPECT_EQ(Description().HighSensitivity[15][2], 47);
    EXPECT_EQ(Description().HighCapacity[0][0], 48);
    EXPECT_EQ(Get(1106, 96), voltages);
}

TEST_F(CameraInformationTest, VoltageAdjustItemsWithoutAStrategyDoNothing) {
    ASSERT_EQ(Description().VoltageAdjust, nullptr) << "a PCI head has no voltage adjuster";
    // Both directions still report kItemDone, so the status does not tell a caller that nothing
    // was read or stored; only the untouched buffer shows it.
    for (const uint32_t id : {570u, 571u, 572u}) {
        EXPECT_EQ(Get(id, 1), Bytes{kUntouched}) << id;
        EXPECT_EQ(SetValue<uint8_t>(id, 7), TCameraInformation::kItemDone) << id;
    }
}

TEST_F(CameraInformationTest, VoltageAdjustItemsReachTheStrategy) {
    // The test installs the adjuster for product 12 itself, because this head comes without one
    // and the items would otherwise be ignored.
    Description().VoltageAdjust = TCCDVoltageAdjust::Create(12);
    EXPECT_EQ(SetValue<uint8_t>(570, 11), TCameraInformation::kItemDone);
    EXPECT_EQ(SetValue<uint8_t>(571, 22), TCameraInformation::kItemDone);
    EXPECT_EQ(SetValue<uint8_t>(572, 1), TCameraInformation::kItemDone);
    EXPECT_EQ(Description().VoltageAdjust->GetValue(0), 11);
    EXPECT_EQ(GetValue<uint8_t>(571), 22);
    EXPECT_EQ(GetValue<uint8_t>(572), 1);
}

TEST_F(CameraInformationTest, CalibrationTableFollowsItsCount) {
    TGatePointTable& table = Description().GateTable;
    table.NumberGatePoints = 0;
    // A size of 0 has two meanings: with a count of 0 a read still succeeds and copies nothing,
    // while with a count out of range it is refused as unknown.
    EXPECT_EQ(Information().GetItemSize(605), 0u);
    EXPECT_EQ(Get(605, 4), Bytes(4, kUntouched)) << "a count of 0 copies nothing";

    EXPECT_EQ(SetValue<uint8_t>(604, 7), TCameraInformation::kItemDone);
    EXPECT_EQ(table.NumberGatePoints, 7);
    // A column holds one float per gate point, so the size changes with the count: 7 points make
    // 28 bytes, the length passed to the read below.
    EXPECT_EQ(Information().GetItemSize(607), 7 * sizeof(float));
    // The first index selects the column and the second the gate point, so the seventh and last
    // point of the item is at [3][6].
    table.GateParams[3][6] = 2.5f;  // item 607 is column 4
    std::array<float, 7> column{};
    EXPECT_EQ(Information().GetItem(607, {reinterpret_cast<uint8_t*>(column.data()), 28}),
              TCameraInformation::kItemDone);
    EXPECT_EQ(column[6], 2.5f);

    table.NumberGatePoints = 25;
    EXPECT_EQ(GetValue<uint8_t>(604), 25);
    // A count beyond the 25 rows never makes a column copy run past them.
    table.NumberGatePoints = 26;
    // The 200-byte buffers below would hold even 26 floats, 104 bytes, so it is the count and not
    // the buffer length that causes the refusal.
    EXPECT_EQ(Information().GetItemSize(605), 0u);
    EXPECT_EQ(Get(605, 200, TCameraInformation::kUnknownItem), Bytes(200, kUntouched));
    EXPECT_EQ(Information().SetItem(605, Bytes(200, 0)), TCameraInformation::kUnknownItem);
}

TEST_F(CameraInformationTest, WriteHeadDataReportsTheWritersStatus) {
    EXPECT_EQ(Information().WriteHeadData(), THeadData::kWritten);
    // The fault is switched on only after a successful write, so the second result can differ only
    // through the failing EEPROM.
    Head().Faults().eepromWriteFails = true;
    EXPECT_NE(Information().WriteHeadData(), THeadData::kWritten);
}

}  // namespace
}  // namespace OrvelTest
