/*
 * Builds 256-byte identity pages byte by byte, hands them to DecodeIdentityBlock and checks what
 * arrives in the head's Description; the last tests check layout rules that hang on the product id
 * and the structure version. IdentityPage(version) supplies a base page, and each test overwrites
 * the bytes it cares about. The fixture keeps one head for a whole test, so a second decode runs
 * on top of the first one's values, which shows what a page leaves alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/AcqData.h"

namespace {

class HeadDataIdentity : public ::testing::Test {
protected:
    THeadData& Head() { return head; }

    // The controller and the settings are declared before the head because members are built in
    // declaration order and the head's constructor takes both.
    SimulatedBusController controller;
    TAcqData acqData;
    THeadData head{controller, acqData};
};

TEST_F(HeadDataIdentity, DecodesTheIdentityFields) {
    PageImage page = IdentityPage(29);
    // SpeedPar is stored as floats from byte 121, four to a row: [3][2] lies at 121 + 14 * 4 =
    // 177, and the sixteenth float ends at 184, right before the name at 185.
    page.Text(11, "V1.2.3")
        .Text(19, "JDOE")
        .Text(24, "2021-03-04")
        .Text(35, "2022-05-06")
        .Text(45, "DU")
        .Text(50, "897")
        .Text(55, "BV")
        .U8(60, 4)
        .Text(61, "A1")
        .Text(64, "special")
        .Text(74, "CCD-0123456789X")
        .U8(89, 3)
        .U8(90, 7)
        .U8(91, 11)
        .U8(97, 12)
        .U8(98, 1)
        .Text(99, "RMA-42")
        .F32(109, 12.5f)
        .U8(115, 0)
        .U8(116, 1)
        .U16(117, 0x1234)
        .U16(119, 0xBEEF)
        .F32(121, 1.5f)
        .F32(121 + (4 * 3 + 2) * 4, -2.25f)
        .Text(185, "My camera")
        .I32(215, 123456)
        .U8(219, 0xEC)
        .U8(253, 0x34)
        .U8(254, 0x12)
        .U8(255, 2);

    ASSERT_EQ(head.DecodeIdentityBlock(page), 0);
    const THeadDescription& d = head.Description;
    EXPECT_STREQ(d.Manufacturer, "Orvel");
    EXPECT_EQ(d.EPROMVersion, 29);
    EXPECT_STREQ(d.InstrumentVersionInfo, "V1.2.3");
    EXPECT_STREQ(d.Operator, "JDOE");
    EXPECT_STREQ(d.DateManufacture, "2021-03-04");
    EXPECT_STREQ(d.LastModified, "2022-05-06");
    EXPECT_STREQ(d.HeadModelPrefix, "DU");
    EXPECT_STREQ(d.HeadModelNumber, "897");
    EXPECT_STREQ(d.HeadModelSuffix, "BV");
    EXPECT_EQ(d.Cooling, 4);
    EXPECT_STREQ(d.Grade, "A1");
    EXPECT_STREQ(d.SpecialFeatures, "special");
    EXPECT_STREQ(d.CCDSerialNumber, "CCD-0123456789X");
    EXPECT_EQ(d.EngineVersion, 3);
    EXPECT_EQ(d.EngineRevision, 7);
    EXPECT_EQ(d.HeadType, 11);
    EXPECT_EQ(d.DDGAddress, 12);
    EXPECT_EQ(d.InternalShutter, 1);
    EXPECT_STREQ(d.RMA, "RMA-42");
    EXPECT_EQ(d.CrystalSpeed, 12.5f);
    EXPECT_EQ(d.MetadataTickInterval, 12.5f);
    EXPECT_EQ(d.InternalFan, 0);
    EXPECT_EQ(d.Fortify, 1);
    EXPECT_EQ(d.r2hv_dr_v, 0x1234);
    EXPECT_EQ(d.TempCal, 0xBEEF);
    EXPECT_EQ(d.SpeedPar[0][0], 1.5f);
    EXPECT_EQ(d.SpeedPar[3][2], -2.25f);
    EXPECT_EQ(d.SpeedPar[0][4], -1.0f) << "column 4 is not carried";
    EXPECT_EQ(d.SpeedPar[4][0], -1.0f) << "rows 4 and up are not carried";
    EXPECT_STREQ(d.szCameraFriendlyName, "My camera");
    EXPECT_EQ(d.nSerialNumber, 123456);
    // The byte is signed: 0xEC is 236, and 236 - 256 = -20.
    EXPECT_EQ(d.EMFitTemp, -20);
    EXPECT_EQ(d.BrixelWrites[0], 0x34);
    EXPECT_EQ(d.BrixelWrites[1], 0x12);
    EXPECT_EQ(d.CCDManufacturer, 2);
}

TEST_F(HeadDataIdentity, MakerTextMustEndAfterItsFiveLetters) {
    PageImage rejected = IdentityPage(20);
    // The X replaces the NUL after the five letters, and byte 60 would set Cooling to 1 if
    // decoding went on.
    rejected.U8(5, 'X').U8(60, 1);
    EXPECT_EQ(head.DecodeIdentityBlock(rejected), THeadData::kMakerMismatch);
    // The maker text is copied before it is compared, so a rejected page still changes this one
    // field.
    EXPECT_STREQ(head.Description.Manufacturer, "OrvelX");
    EXPECT_EQ(head.Description.EPROMVersion, 0) << "nothing else is touched";
    EXPECT_EQ(head.Description.Cooling, 2);

    PageImage junkAfterNul = IdentityPage(20);
    // The NUL at byte 5 ends the comparison, so the bytes after it do not matter.
    junkAfterNul.Text(6, "JUNK");
    EXPECT_EQ(head.DecodeIdentityBlock(junkAfterNul), 0);
    EXPECT_EQ(head.Description.EPROMVersion, 20);
}

TEST_F(HeadDataIdentity, BlankOrForeignPageIsRejected) {
    EXPECT_EQ(head.DecodeIdentityBlock(PageImage(256, 0xFF)), THeadData::kMakerMismatch);
    PageImage other;
    other.Text(0, "Orvem");
    EXPECT_EQ(head.DecodeIdentityBlock(other), THeadData::kMakerMismatch);
    EXPECT_EQ(head.Description.EPROMVersion, 0);
}

TEST_F(HeadDataIdentity, ShortPageIsRefusedUntouched) {
    const PageImage page = IdentityPage(20);
    // One byte short of a page. The size is checked before anything is copied, so even
    // Manufacturer stays empty, unlike after a maker mismatch.
    EXPECT_EQ(head.DecodeIdentityBlock(page.Bytes().first(255)), THeadData::kBlockRefused);
    EXPECT_STREQ(head.Description.Manufacturer, "");
}

TEST_F(HeadDataIdentity, HeadboardBelowVersion24SystemConfigFrom24) {
    PageImage page = IdentityPage(23);
    // Byte 92 has two meanings: the Headboard text below version 24, two characters of
    // SystemConfig from 24 on, so SCxyz yields SC.
    page.Text(92, "HB123");
    ASSERT_EQ(head.DecodeIdentityBlock(page), 0);
    EXPECT_STREQ(head.Description.Headboard, "HB123");
    EXPECT_STREQ(head.Description.SystemConfig, "");

    PageImage later = IdentityPage(24);
    later.Text(92, "SCxyz");
    ASSERT_EQ(head.DecodeIdentityBlock(later), 0);
    EXPECT_STREQ(head.Description.SystemConfig, "SC");
    // The field that does not apply to the page's version is left as it was, not cleared.
    EXPECT_STREQ(head.Description.Headboard, "HB123");
}

TEST_F(HeadDataIdentity, VersionGatesKeepEarlierValues) {
    PageImage page = IdentityPage(6);
    // Each byte differs from the record's starting value, so a field read too early would show: 0
    // at byte 113 would decode to -128.
    page.F32(109, 50.0f).U8(113, 0).U8(115, 0).U8(116, 1).U8(219, 0x05).U8(255, 9);
    ASSERT_EQ(head.DecodeIdentityBlock(page), 0);
    const THeadDescription& d = head.Description;
    EXPECT_EQ(d.CrystalSpeed, 25.0f);
    EXPECT_EQ(d.MetadataTickInterval, 25.0f) << "copied whether or not it was read";
    EXPECT_EQ(d.TemperatureOffset[0], 0);
    EXPECT_EQ(d.InternalFan, 1);
    EXPECT_EQ(d.Fortify, 0);
    EXPECT_EQ(d.EMFitTemp, -50);
    EXPECT_EQ(d.CCDManufacturer, 0);

    // Byte 10 holds the structure version, and 7 is the first that reads CrystalSpeed: 25 is kept
    // at 6, 50 is taken at 7.
    page.U8(10, 7);
    ASSERT_EQ(head.DecodeIdentityBlock(page), 0);
    EXPECT_EQ(d.CrystalSpeed, 50.0f);
    EXPECT_EQ(d.MetadataTickInterval, 50.0f);
}

TEST_F(HeadDataIdentity, TemperatureOffsetsAreStoredPlus128) {
    struct Case {
        uint8_t stored;
        int8_t value;
    };
    // The value is the stored byte minus 128: 0x80 gives 128 - 128 = 0 and 0x7F gives 127 - 128 =
    // -1.
    for (const Case c : {Case{0x80, 0}, Case{0x7F, -1}, Case{0x00, -128}, Case{0xFF, 127}}) {
        PageImage page = IdentityPage(11);
        page.U8(113, c.stored).U8(114, c.stored);
        ASSERT_EQ(head.DecodeIdentityBlock(page), 0);
        EXPECT_EQ(head.Description.TemperatureOffset[0], c.value) << int(c.stored);
        EXPECT_EQ(head.Description.TemperatureOffset[1], c.value) << int(c.stored);
    }
}

TEST_F(HeadDataIdentity, FullWidthTextsStayTerminated) {
    PageImage page = IdentityPage(20);
    // The name fills bytes 185 to 214 and the serial number's 7 follows at once, so no NUL in the
    // page stops a copy; the decoder must add the terminator.
    page.Text(185, std::string(30, 'N')).Text(74, std::string(15, 'S')).U8(215, 7);
    ASSERT_EQ(head.DecodeIdentityBlock(page), 0);
    EXPECT_EQ(std::string(head.Description.szCameraFriendlyName), std::string(30, 'N'));
    EXPECT_EQ(std::string(head.Description.CCDSerialNumber), std::string(15, 'S'));

    // A shorter name is copied up to its NUL; what follows it in the field is not kept.
    page.Text(185, std::string("Cam\0XYZ", 7));
    ASSERT_EQ(head.DecodeIdentityBlock(page), 0);
    EXPECT_STREQ(head.Description.szCameraFriendlyName, "Cam");
    // Index 4 held an N from the first decode, so a NUL here shows that the rest of the field is
    // cleared.
    EXPECT_EQ(head.Description.szCameraFriendlyName[4], '\0');
}

struct PageCountCase {
    int32_t productId;
    int32_t pages;
};

TEST(HeadStructureLayout, PageCountsPerProduct) {
    const std::vector<PageCountCase> cases{{17, 34}, {18, 34}, {26, 33}, {22, 32},
                                           {21, 22}, {5, 16},  {7, 16},  {9, 16},
                                           {15, 16}, {1, 10},  {0, 10},  {19, 10}};
    for (const PageCountCase& c : cases) {
        SimulatedBusController controller;
        controller.productId = c.productId;
        TAcqData acqData;
        const THeadData head(controller, acqData);
        EXPECT_EQ(head.GetStructurePageCount(), c.pages) << c.productId;
        EXPECT_EQ(head.HasLongStructure(), c.pages > 10) << c.productId;
    }
}

// The stride is the distance between page starts. At 255 the third page starts at 510 instead of
// 512, and byte 255 of one page falls on byte 0 of the next.
TEST(HeadStructureLayout, UsbImageStrideIs255BelowVersion15) {
    EXPECT_EQ(HeadStructureLayout::ImagePageStride(14), 255u);
    EXPECT_EQ(HeadStructureLayout::ImagePageStride(15), 256u);
    EXPECT_EQ(2 * HeadStructureLayout::ImagePageStride(14), 510u);
}

TEST_F(HeadDataIdentity, OneOutputFromVersion41SkipsAReservedPage) {
    struct Case {
        uint8_t outputs;
        int32_t version;
        std::size_t expected;
    };
    // Both conditions must hold: one output and version 41 or later moves the position by one
    // page, 1000 + 256 = 1256.
    for (const Case c : {Case{1, 41, 1256}, Case{1, 40, 1000}, Case{2, 43, 1000}}) {
        head.Description.NoSensorOutputs = c.outputs;
        head.Description.EPROMVersion = c.version;
        std::size_t position = 1000;
        head.SkipReservedOutputPage(position, 256);
        EXPECT_EQ(position, c.expected) << int(c.outputs) << " outputs, version " << c.version;
    }
}

TEST(HeadStructureLayout, HighCapacityPAGBlockOnlyOnKolmLFromVersion43) {
    struct Case {
        int32_t productId;
        int32_t version;
        bool expected;
    };
    for (const Case c : {Case{26, 43, true}, Case{26, 42, false}, Case{22, 43, false}}) {
        SimulatedBusController controller;
        controller.productId = c.productId;
        TAcqData acqData;
        THeadData head(controller, acqData);
        head.Description.EPROMVersion = c.version;
        EXPECT_EQ(head.HasHighCapacityPAGBlock(), c.expected) << c.productId << " " << c.version;
    }
}

}  // namespace
