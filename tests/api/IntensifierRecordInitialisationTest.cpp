// The intensifier head record as Initialize makes it: the classic intensified PCI camera of
// sim/systems/pci-intensified.ini, read by detector.ini as a gated head, keeps its record in the
// slot, serves its items and corrects gate times by its optical fit; a USB Quell head gets no
// record but MCP gating.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "api/InformationItems.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/head/IntensifierRecordImage.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

// Both IOC period getters return this value whenever the slot keeps a record object, even an
// unread one; without the object they return TDDGIOC::kDefaultMinimumPeriod.
constexpr uint64_t kRecordIOCPeriod = 20000000;

// Nothing is initialised in SetUp: each test first alters the head's EEPROM or faults if it needs
// to, then calls Start itself.
class IntensifierRecordInitialisationTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return ShippedCamera("pci-intensified.ini");
    }
    // The slot tables are globals that outlast the test object, so they are dealt with here,
    // before the base class takes its fixture down.
    void TearDown() override {
        TearDownSlots();
        ApiPciTest::TearDown();
    }
    // Writes the same detector.ini on each call, so a test may start again after ShutDown. The
    // result is only returned; callers must assert it before they use the slot.
    uint32_t Start() {
        WriteIni("[System]\nOperation=5\nHead=GatedHead\n[GatedHead]\nQuell=1\n");
        return Initialize(Directory().string().c_str());
    }
    // Writes through the image reach the head's EEPROM, and must come before Start, because
    // Initialize is what reads the record.
    OrvelSim::IntensifierRecordImage Record() {
        return OrvelSim::IntensifierRecordImage(Head().StructureEeprom());
    }
    // Dereferences slot 0 unchecked, as IOC does, so it is valid only after a successful Start.
    static const TAcqData& Settings() { return *gSlotAcqData[0]; }
    static const TDDGIOC& IOC() { return gSlotAcqData[0]->mDDGSettings.GetIOC(); }
};

TEST_F(IntensifierRecordInitialisationTest, InitializeKeepsTheReadRecordAndServesItsItems) {
    ASSERT_EQ(Start(), kSuccess);

    ASSERT_NE(gSlotIntensifierRecord[0], nullptr);
    ASSERT_NE(gSlotIntensifierAccessor[0], nullptr);
    EXPECT_EQ(gSlotIntensifierAccessor[0]->GetRecord(), gSlotIntensifierRecord[0].get());
    int32_t serial = 0;
    gSlotMicro[0]->GetCameraSerialNumber(serial);
    EXPECT_EQ(serial, 4242) << "from IVERNO";
    // The item call takes an untyped pointer, so the buffer must suit the item: text for 24, an
    // int32_t for 40, a single byte for 33 and 34.
    char tube[20] = {};
    EXPECT_EQ(ovsys_GetIntensifierItem(24, tube), kSuccess);
    EXPECT_STREQ(tube, "18");
    int32_t points = 0;
    EXPECT_EQ(ovsys_GetIntensifierItem(40, &points), kSuccess);
    EXPECT_EQ(points, 5);

    // Items 33 to 35; a tube without Strobex takes the first gate table.
    EXPECT_EQ(Settings().mVudurezuviv, 0);
    EXPECT_EQ(Settings().MCPType, 0);
    EXPECT_EQ(Settings().mbGenII, 1);
    EXPECT_EQ(Settings().mbFilmless, 0);
    EXPECT_EQ(Settings().b_insertionDelay, 1);
    EXPECT_FALSE(Settings().mDDGSettings.GetTimeCalibrationMode());
    EXPECT_EQ(IOC().GetMinimumPeriod(), kRecordIOCPeriod);
    EXPECT_EQ(IOC().GetPeriod(), kRecordIOCPeriod);
}

TEST_F(IntensifierRecordInitialisationTest, GateTimesAreCorrectedByTheRecordsOpticalFit) {
    ASSERT_EQ(Start(), kSuccess);
    double converted = 0.0;
    // Times pass in and out in picoseconds while the fit works in nanoseconds: 2500 enters as 2.5,
    // and 2 + 7.5 + 3.125 = 12.625 returns as 12625.
    ASSERT_TRUE(gSlotMicro[0]->ConvertIntensifierGain(2500.0, converted));
    // 2 + 3 x 2.5 + 0.5 x 2.5^2 ns.
    EXPECT_NEAR(converted, 12625.0, 1e-6);
    // Past the last row, at 5 ns, the offset stays fixed: 7000 + 24500 = 31500, where the fit
    // itself would give 47500.
    ASSERT_TRUE(gSlotMicro[0]->ConvertIntensifierGain(7000.0, converted));
    EXPECT_EQ(converted, 31500.0) << "above the table: the last row's offset, 1000 x (29.5 - 5)";
}

TEST_F(IntensifierRecordInitialisationTest, ATubeWithStrobexKeepsTheGateTableChoice) {
    Record().Byte(1, 224, 1);
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(Settings().mVudurezuviv, 1) << "item 33 is the Strobex setting";
    // The record starts zeroed apart from Size, so the bit tested below can only come from
    // GetCapabilities.
    CapabilitiesRecord caps{};
    caps.Size = sizeof(caps);
    ASSERT_EQ(GetCapabilities(&caps), kSuccess);
    EXPECT_EQ(caps.SetFunctions & 0x80000u, 0x80000u);
    EXPECT_EQ(Settings().MCPType, 1);
    EXPECT_EQ(Settings().b_insertionDelay, 0);
    EXPECT_EQ(IOC().GetPeriod(), kRecordIOCPeriod);
}

TEST_F(IntensifierRecordInitialisationTest, AHeadWithoutARecordKeepsAnUnreadOne) {
    Record().Byte(0, 0, 0);
    ASSERT_EQ(Start(), kSuccess);
    ASSERT_NE(gSlotIntensifierAccessor[0], nullptr);
    // A non-zero start value shows that the refused call leaves the caller's buffer alone.
    uint8_t item = 0xEE;
    EXPECT_EQ(ovsys_GetIntensifierItem(33, &item), 20066u) << "the record was not read";
    EXPECT_EQ(item, 0xEE);
    EXPECT_EQ(IOC().GetPeriod(), kRecordIOCPeriod);
}

TEST_F(IntensifierRecordInitialisationTest, ARecordThatCannotBeReadIsDropped) {
    // Here the read itself fails, yet Initialize still succeeds. Items then answer 20991, no
    // record object, rather than the 20066 of an unread one.
    Head().Faults().SetI2CNack(81, true);
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(gSlotIntensifierRecord[0], nullptr);
    EXPECT_EQ(gSlotIntensifierAccessor[0], nullptr);
    uint8_t item = 0;
    EXPECT_EQ(ovsys_GetIntensifierItem(33, &item), 20991u);
    EXPECT_EQ(IOC().GetMinimumPeriod(), TDDGIOC::kDefaultMinimumPeriod);
    EXPECT_EQ(IOC().GetPeriod(), TDDGIOC::kDefaultMinimumPeriod);
    EXPECT_EQ(Settings().b_insertionDelay, 0);
}

TEST_F(IntensifierRecordInitialisationTest, ShutDownFreesTheRecordWithTheSlot) {
    ASSERT_EQ(Start(), kSuccess);
    // Checked while the camera is up, so that the null after ShutDown shows a release and not a
    // pointer that was never set.
    ASSERT_NE(gSlotCameraI2c[0], nullptr);
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(gSlotIntensifierRecord[0], nullptr);
    EXPECT_EQ(gSlotIntensifierAccessor[0], nullptr);
    EXPECT_EQ(gSlotCameraEntryList[0], nullptr);
    EXPECT_EQ(gSlotCameraI2c[0], nullptr);

    // A second start-up reads the record again.
    ASSERT_EQ(Start(), kSuccess);
    ASSERT_NE(gSlotIntensifierAccessor[0], nullptr);
    uint8_t genII = 0;
    EXPECT_EQ(ovsys_GetIntensifierItem(34, &genII), kSuccess);
    EXPECT_EQ(genII, 1);
}

class UsbQuellInitialisationTest : public InitializedUsbCameraTest {};

TEST_F(UsbQuellInitialisationTest, AUsbQuellHeadHasMCPGatingAndNoRecord) {
    InitializeUsbCamera(ShippedCamera("usb-intensified.ini"));
    ASSERT_TRUE(gSlotMicro[0]->IsUSBQuell());
    // The classic head reaches this value only with Strobex set in its record; here it is set with
    // no record at all.
    EXPECT_EQ(gSlotAcqData[0]->MCPType, 1);
    EXPECT_EQ(gSlotIntensifierRecord[0], nullptr);
    EXPECT_EQ(gSlotIntensifierAccessor[0], nullptr);
}

}  // namespace
}  // namespace OrvelTest
