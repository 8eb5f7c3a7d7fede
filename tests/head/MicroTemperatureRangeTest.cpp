// The settable temperature range, target and set-point scale the head controller gives a
// camera's cooling record, by cooling type, head family, head model and firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "head/MicroSimulation.h"
#include "head/TemperatureRecord.h"

namespace {

using OrvelTest::MicroTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;

// Prefilled into the record so that a field the call leaves alone still reads 99. The table relies
// on it twice: the cooler-on field is expected to stay 99 in every row, and the target stays 99 in
// the rows that keep it.
constexpr int32_t kUntouched = 99;

struct TRangeCase {
    const char* label;
    int32_t productId;
    const char* headModel;
    bool newFirmware;
    uint32_t coolingType;
    // The limits reach the record in the rows for products 13, 15, 17 and 26. The other rows
    // expect fixed ranges: "type 0" passes -70 to 10 and still gets -30 to 28.
    int16_t minimum;  // the head description's limits and offset
    int16_t maximum;
    // Shifts the type 5 maximum. Offset 0 gives 26 and offset -30 gives -3, so the sum is not made
    // in whole degrees from 26, which would give -4.
    int8_t offset;
    bool resetTarget;
    // The last two numbers are the set-point scale, maximum first. The scale can be wider than the
    // settable range: an I2C cooler row has 30 to -95 settable on a scale of 20 to -120.
    TTemperatureRecord expected;  // cooler-on flag, maximum, minimum, target, scale
};

// A demonstration-mode head controller: the product id comes from the INI file and no head
// traffic is made.
class MicroTemperatureRangeTest : public MicroTest {
protected:
    // The INI file, head model and firmware flag are in place before the controller is made, and
    // are rewritten for each row because the rows share slot 0.
    TTemperatureRecord Run(const TRangeCase& c) {
        WriteIni("[System]\nDemoMode=1\nProductID=" + std::to_string(c.productId) + "\n");
        TAcqData& settings = Slots().Settings(0);
        // strncpy fills the rest of the count with zeros, so a short model such as "QS" keeps no
        // tail of the longer name from an earlier row.
        std::strncpy(settings.szHead, c.headModel, sizeof settings.szHead - 1);
        settings.SetNewHeadFirmwareFlag(c.newFirmware ? 1 : 0);
        Micro& micro = MakeMicro();
        TTemperatureRecord record{kUntouched, kUntouched, kUntouched,
                                  kUntouched, kUntouched, kUntouched};
        micro.InitialiseTemperatureRange(c.coolingType, c.minimum, c.maximum, c.offset,
                                         c.resetTarget, record);
        return record;
    }
};

void ExpectRecord(const TTemperatureRecord& actual, const TTemperatureRecord& expected,
                  const char* label) {
    EXPECT_EQ(actual.miCoolerOn, expected.miCoolerOn) << label;
    EXPECT_EQ(actual.miMaxTemperature, expected.miMaxTemperature) << label;
    EXPECT_EQ(actual.miMinTemperature, expected.miMinTemperature) << label;
    EXPECT_EQ(actual.miTargetTemperature, expected.miTargetTemperature) << label;
    EXPECT_EQ(actual.miHeadMaxTemperature, expected.miHeadMaxTemperature) << label;
    EXPECT_EQ(actual.miHeadMinTemperature, expected.miHeadMinTemperature) << label;
}

TEST_F(MicroTemperatureRangeTest, RangeFollowsTheCoolingTypeAndHead) {
    // Besides the single rules, the rows fix which rule wins. The I2C cooler range beats both
    // cooling type and new firmware, while type 5, Tirel and Pemrin beat new firmware. A reset
    // target is the maximum on I2C cooler and new firmware rows; on USB Quell it is 20 or the
    // maximum if that is lower, so a limit of 10 gives 10.
    const TRangeCase cases[] = {
        {"type 0", 12, "QU8C97", false, 0, -70, 10, 0, true, {99, 28, -30, 0, 28, -30}},
        {"type 1", 12, "QU8C97", false, 1, -70, 10, 0, true, {99, 20, -60, 0, 20, -60}},
        {"type 4", 12, "QU8C97", false, 4, -70, 10, 0, true, {99, 20, -120, 0, 20, -120}},
        {"type 5, offset -30",
         12,
         "QU8C97",
         false,
         5,
         -70,
         10,
         -30,
         true,
         {99, -3, -50, 0, -3, -50}},
        {"type 5, offset 0", 12, "QU8C97", false, 5, -70, 10, 0, true, {99, 26, -50, 0, 26, -50}},
        {"QV4 model", 5, "QV4C99", false, 2, -70, 10, 0, true, {99, 20, -120, 0, 20, -120}},
        {"QU4 model", 5, "QU4C99", false, 3, -70, 10, 0, true, {99, 20, -120, 0, 20, -120}},
        {"QL6 model", 5, "QL6C99", false, 2, -70, 10, 0, true, {99, 20, -100, 0, 20, -100}},
        {"QU4 not first", 5, "XQU4", false, 9, -70, 10, 0, true, {99, 20, -100, 0, 20, -100}},
        {"Tirel", 7, "YSO285", false, 2, -70, 10, 0, true, {99, 25, -20, 0, 25, -20}},
        {"Pemrin", 8, "QU4", false, 2, -70, 10, 0, true, {99, 25, -20, 0, 25, -20}},
        {"I2C cooler", 17, "QU8", false, 2, -95, 30, 0, true, {99, 30, -95, 30, 20, -120}},
        {"I2C cooler, type 0", 26, "QU8", false, 0, -95, 30, 0, true, {99, 30, -95, 30, 20, -120}},
        {"USB Quell", 15, "QU8", false, 2, -40, 30, 0, true, {99, 30, -40, 20, 30, -40}},
        {"USB Quell, warm limit",
         15,
         "QU8",
         false,
         2,
         -40,
         10,
         0,
         true,
         {99, 10, -40, 10, 10, -40}},
        {"I2C cooler wins over firmware",
         13,
         "QS",
         true,
         2,
         -95,
         30,
         0,
         true,
         {99, 30, -95, 30, 20, -120}},
        {"new firmware, QS", 12, "QS5C", true, 2, -95, 30, 0, true, {99, -40, -120, -40, 20, -120}},
        {"new firmware", 12, "QU8C97", true, 0, -95, 30, 0, true, {99, -10, -120, -10, 20, -120}},
        {"new firmware, type 5", 12, "QS5C", true, 5, -95, 30, 0, true, {99, 26, -50, 0, 26, -50}},
        // Its set-point byte cannot code the new firmware's range (-60 would wrap to +15).
        {"new firmware, Tirel", 7, "QU8C97", true, 2, -95, 30, 0, true, {99, 25, -20, 0, 25, -20}},
        {"new firmware, Pemrin", 8, "QS5C", true, 2, -95, 30, 0, true, {99, 25, -20, 0, 25, -20}},
        {"kept target", 12, "QU8C97", false, 1, -70, 10, 0, false, {99, 20, -60, 99, 20, -60}},
        {"kept target, I2C cooler",
         17,
         "QU8",
         false,
         1,
         -95,
         30,
         0,
         false,
         {99, 30, -95, 99, 20, -120}},
        {"kept target, new firmware",
         12,
         "QS5C",
         true,
         1,
         -95,
         30,
         0,
         false,
         {99, -40, -120, 99, 20, -120}},
    };
    for (const TRangeCase& c : cases) {
        ExpectRecord(Run(c), c.expected, c.label);
    }
}

class MicroTemperatureRangeUsbTest : public MicroUsbTest {
protected:
    // Takes a controller the test has already prepared, since these tests depend on head state and
    // bus traffic that must be set up before the call.
    TTemperatureRecord Run(Micro& micro, uint32_t coolingType) {
        TTemperatureRecord record{};
        micro.InitialiseTemperatureRange(coolingType, -80, 20, 0, true, record);
        return record;
    }
};

TEST_F(MicroTemperatureRangeUsbTest, VexaUltraCoolerIsSwitchedOff) {
    AttachProgrammedCamera(17);
    Micro& micro = MakeMicro();
    // Register 176 is the 0xB0 of the expected write. It starts at 1, so the off state has to be
    // written by the call.
    Head().Controller().SetRegister(176, Bytes{1});
    Head().Bus().Log().Clear();

    // The record is dropped because this test looks at what the call does to the head.
    Run(micro, 2);

    EXPECT_EQ(WritesTo(Traffic(), 112), (std::vector<Bytes>{{0xB0, 0}}));
    EXPECT_FALSE(Head().Thermal().IsCoolerOn());
}

// Product 26 shares the I2C cooler range with product 17 in the table above, yet its call sends
// nothing, so the switch-off does not come with that range.
TEST_F(MicroTemperatureRangeUsbTest, OtherHeadsLeaveTheirCoolerAlone) {
    AttachProgrammedCamera(26);
    Micro& micro = MakeMicro();
    Head().Bus().Log().Clear();

    Run(micro, 2);

    EXPECT_TRUE(Traffic().empty());
}

// The Tirel 285 front end marks the head; a "YSO" model then cools less deep.
TEST_F(MicroTemperatureRangeUsbTest, Tirel285YsoHeadsHaveTheirOwnRange) {
    AttachProgrammedCamera(7);
    std::strncpy(Slots().Settings(0).szHead, "DV885_YSO", sizeof Slots().Settings(0).szHead - 1);
    Micro& micro = MakeMicro();
    // The front end is initialised after the firmware load, and the mark is asserted before the
    // range is asked for. Without the mark, the table's "YSO285" row on the same product gets 25
    // to -20 instead.
    ASSERT_TRUE(micro.LoadFirmware());
    micro.InitialiseFrontEnd(true, 0x08);
    ASSERT_TRUE(micro.IsTirel285());

    const TTemperatureRecord record = Run(micro, 3);

    EXPECT_EQ(record.miMaxTemperature, 20);
    // The minimum is the telling value: the limits passed are -80 and 20, so a maximum of 20 could
    // also come from them, but -40 could not.
    EXPECT_EQ(record.miMinTemperature, -40);
    EXPECT_EQ(record.miHeadMaxTemperature, 20);
    EXPECT_EQ(record.miHeadMinTemperature, -40);
}

}  // namespace
