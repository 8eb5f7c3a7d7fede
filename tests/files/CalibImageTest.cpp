// The calibration record byte for byte, the quantity setters, the class-wide pixel size (also
// as the real head loading sets it on the default simulated camera) and the image's XML.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ImageRecordHelpers.h"
#include "files/CalibImage.h"
#include "files/SifDataXML.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "sim/system/SimulatedSystem.h"
#include "support/SimulatedHeadController.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

namespace {

using ImageRecordTest::Written;

// Every test starts and ends with the initial class-wide pixel size.
class CalibImage : public ::testing::Test {
protected:
    // The pixel size defaults belong to the class and outlive a test, so they are reset on both
    // sides: before, against what ran earlier, and after, for what runs next.
    void SetUp() override { ResetHeadDefaults(); }
    void TearDown() override { ResetHeadDefaults(); }
    static void ResetHeadDefaults() {
        TCalibImageData::SetHeadDefaults(TCalibImageData::kInitialHeadDefault,
                                         TCalibImageData::kInitialHeadDefault);
    }

    // The calibration record alone.
    static std::string Record(TCalibImage& image) {
        std::ostringstream out(std::ios::binary);
        // The cast picks the inserter of the calibration part; Written, by contrast, gives the
        // whole image, with the structure record after it.
        out << static_cast<TCalibImageData&>(image);
        return out.str();
    }

    // A small image of 3 columns by 4 rows, whose 12 pixels appear as the 12s in the structure
    // record. Unlike a default image it has quantity codes and axis texts set.
    static TCalibImage GeometryImage() {
        const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
        return TCalibImage(TImageArea(1, 4, 3, 1), 1, &subImage, 1, false, true, 2);
    }
};

TEST_F(CalibImage, DefaultRecordByteForByte) {
    TCalibImage image;
    // The six codes on the first line are raw bytes, not digits. The zero bytes are added as
    // single characters because a string literal converted to std::string would end at the first
    // one.
    const std::string expected = std::string("65540 ") + '\0' + ' ' + '\0' + ' ' + '\0' + ' ' +
                                 '\0' + ' ' + '\0' + ' ' + '\0' + '\n' +
                                 "0 0 0 0\n0 0 0 0\n0 0 0 0\n"
                                 "0\n2.7e-05\n2.7e-05\n1\n0\n0\n0\n";
    EXPECT_EQ(Record(image), expected);
}

TEST_F(CalibImage, GeometryRecordByteForByteFollowedByTheStructureRecord) {
    TCalibImage image = GeometryImage();
    // Each text follows a line with its length and has no line end of its own, so the next length
    // touches it: "Pixel number" is 12 long, then comes 6 for "Counts". The codes are 1 for the
    // quantities here, and the coefficient lines read 0 1 0 0 instead of all zeros.
    const std::string expected = std::string("65540 \x01 ") + '\0' + " \x01 " + '\0' + " \x01 " +
                                 '\0' + '\n' +
                                 "0 1 0 0\n0 1 0 0\n0 1 0 0\n"
                                 "0\n2.7e-05\n2.7e-05\n1\n"
                                 "12\nPixel number6\nCounts12\nPixel number";
    EXPECT_EQ(Record(image), expected);
    const std::string both = Written(image);
    EXPECT_TRUE(both.starts_with(expected + "65541 1 4 3 1 1 1 12 12\n"));
    // The last text runs straight into the structure record's 65541, so a reader can find the
    // boundary only by the length, 12.
    EXPECT_NE(both.find("Pixel number65541"), std::string::npos);
}

TEST_F(CalibImage, CoefficientsUseFifteenDigitsAndGiveThePrecisionBack) {
    TCalibImage image = GeometryImage();
    image.SetXCalibration(1.0 / 3.0, 123456.789012345678, -2.5e-20, 0.0);
    std::ostringstream out(std::ios::binary);
    out << static_cast<TCalibImageData&>(image);
    // Fifteen significant digits round 123456.789012345678 to 123456.789012346, six before the
    // point and nine after.
    EXPECT_NE(out.str().find("\n0.333333333333333 123456.789012346 -2.5e-20 0\n"),
              std::string::npos);
    // 6 is a stream's default precision; if the inserter left 15 behind, whatever is written next
    // to the same stream would change its digits.
    EXPECT_EQ(out.precision(), 6);
}

TEST_F(CalibImage, QuantitySetters) {
    TCalibImage image;
    // On the X axis 255 is stored as 0 with the fixed text "User type", and the caller's text is
    // dropped.
    image.SetXType(255, "abc");
    EXPECT_EQ(image.mXQuantity, 0);
    EXPECT_EQ(image.mXText, "User type");
    image.SetXType(0, "abc");
    EXPECT_EQ(image.mXText, "abc");
    // Code 0 takes the caller's text, but an empty or null one keeps the text already there.
    image.SetXType(0, "");
    image.SetXType(0, nullptr);
    EXPECT_EQ(image.mXText, "abc");
    // A code with a text of its own in the table overrides the caller's.
    image.SetXType(2, "ignored");
    EXPECT_EQ(image.mXText, "Wavelength");

    struct DataCase {
        uint8_t code;
        uint8_t stored;
        const char* text;
    };
    // Data codes 30 and 200 fall back to 1, Counts, while 29 and 10 are kept with their own texts.
    for (const DataCase c : {DataCase{30, 1, "Counts"}, DataCase{200, 1, "Counts"},
                             DataCase{29, 29, "Photons"}, DataCase{10, 10, "Log(10)"}}) {
        image.SetDataType(c.code, nullptr);
        EXPECT_EQ(image.mDataQuantity, c.stored);
        EXPECT_EQ(image.mDataText, c.text);
    }

    // Codes past the axis table keep the code and carry no text.
    image.SetXType(7, "abc");
    EXPECT_EQ(image.mXQuantity, 7);
    EXPECT_EQ(image.mXText, "");
    // The third axis does not treat 255 as the X axis does: the code stays 255 and the text is
    // empty.
    image.SetThirdAxisType(255, "abc");
    EXPECT_EQ(image.mThirdAxisQuantity, 255);
    EXPECT_EQ(image.mThirdAxisText, "");
    image.SetXUnit(3, "ignored");
    EXPECT_EQ(image.mXUnit, 3);
}

// Code 10 is written as a raw byte, which is the line feed character. Reading the record line by
// line would therefore split its first line after the second code.
TEST_F(CalibImage, CodeTenPutsALineFeedInsideTheFirstLine) {
    TCalibImage image;
    image.SetDataType(10, nullptr);
    const std::string record = Record(image);
    // The first line is 18 bytes: the six of "65540 ", then six codes, each followed by one
    // separator. The data code is the third, at offset 10.
    EXPECT_EQ(record.substr(0, 18), std::string("65540 ") + '\0' + ' ' + '\0' + ' ' + '\n' + ' ' +
                                        '\0' + ' ' + '\0' + ' ' + '\0' + '\n');
    EXPECT_TRUE(record.ends_with("0\n7\nLog(10)0\n"));
}

TEST_F(CalibImage, HeadDefaultsReachOnlyImagesMadeAfterThem) {
    TCalibImage before;
    TCalibImageData::SetHeadDefaults(16.0f, 8.0f);
    TCalibImage after;
    TCalibImage geometry = GeometryImage();
    // Written after the defaults changed, yet still with the old size: an image takes the defaults
    // when it is constructed, not when it is written.
    EXPECT_NE(Record(before).find("\n2.7e-05\n2.7e-05\n"), std::string::npos);
    EXPECT_NE(Record(after).find("\n16\n8\n1\n"), std::string::npos);
    EXPECT_NE(Record(geometry).find("\n16\n8\n1\n"), std::string::npos);
    // The setters change this image alone and replace the defaults it was made with.
    geometry.SetPixelWidth(13.5f);
    geometry.SetPixelHeight(1e-7f);
    EXPECT_NE(Record(geometry).find("\n13.5\n1e-07\n1\n"), std::string::npos);
}

TEST_F(CalibImage, DefaultSimulatedHeadSetsThePixelSizeOfNewImages) {
    OrvelTest::TempDirectory folder;
    auto system = OrvelSim::SimulatedSystem::FromFile(OrvelTest::ShippedSystems() / "default.ini");
    OrvelSim::SimulatedHead& head = system->Camera(0);
    OrvelTest::SimulatedHeadController controller(head);
    // The controller and the acquisition data must name the same ini file; it lies in the
    // temporary folder, so nothing is left behind.
    controller.iniPath = (folder.Path() / "detector.ini").string();
    TAcqData acqData;
    acqData.SetIniFileName(controller.iniPath);
    acqData.SetCountConvert(
        std::make_unique<OrvelSim::SimulatedSensitivityTable>(head.Description().productId));
    acqData.bVexa = 1;
    THeadData headData(controller, acqData);
    ASSERT_EQ(headData.Load(true), 0);

    // Must be made after Load, which sets the class-wide size to 16 by 16; an earlier image would
    // still hold the initial size.
    TCalibImage image;
    EXPECT_NE(Record(image).find("\n0\n16\n16\n1\n"), std::string::npos);
}

TEST_F(CalibImage, IncompleteStructureWritesNoCalibrationRecordEither) {
    const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
    // Differs from GeometryImage in the fourth argument, 0 instead of 1, which makes the structure
    // incomplete.
    TCalibImage image(TImageArea(1, 4, 3, 1), 1, &subImage, 0, false, true, 2);
    bool ok = true;
    // The calibration record comes first in the output, so the structure has to be checked before
    // any byte is written; otherwise half an image would stay in the stream.
    EXPECT_EQ(Written(image, &ok), "");
    EXPECT_FALSE(ok);
}

TEST_F(CalibImage, GeometryImageXML) {
    const TCalibImage image = GeometryImage();
    TSifDataXML builder;
    EXPECT_TRUE(image.WriteXML(builder));
    std::ostringstream out;
    out << builder;
    // Compares the whole document, so an added, renamed or reordered element fails here. The
    // calibration element is empty: axis texts and pixel sizes do not reach the XML.
    EXPECT_EQ(out.str(),
              "<?xml version=\"1.0\" ?><TCalibImage><TCalibImageData /><TOrvelImage>"
              "<TOrvelImageData><ImageFormat>0</ImageFormat><ReadoutPort>-1</ReadoutPort>"
              "<ExposureWindowHeight>0</ExposureWindowHeight><LineScanSpeed>0</LineScanSpeed>"
              "<AlternatingReadoutDirection>0</AlternatingReadoutDirection>"
              "<ScanSpeedControl>0</ScanSpeedControl><ReadoutDirection>-1</ReadoutDirection>"
              "<FastKineticsStorageMode>0</FastKineticsStorageMode>"
              "<FastKineticsTimeScanMode>-1</FastKineticsTimeScanMode>"
              "<TickInterval>10</TickInterval><PIVMode>0</PIVMode>"
              "<ExtendedDynamicRange>0</ExtendedDynamicRange></TOrvelImageData></TOrvelImage>"
              "</TCalibImage>");
}

}  // namespace

// A suite of its own, because GoogleTest does not let TEST and TEST_F share a suite name.
TEST(CalibImageUnitTexts, EachQuantityHasItsUnitsAndEveryTextBeginsWithABlank) {
    const struct {
        uint8_t quantity;
        uint8_t unit;
        std::string_view text;
    } xUnits[] = {{2, 0, " nm"},   {2, 3, " eV"}, {3, 0, " cm-1"}, {4, 4, " in"},
                  {5, 1, " secs"}, {2, 4, ""},    {5, 2, ""}};
    for (const auto& c : xUnits) {
        // The table is indexed by quantity, then unit, and unused places hold an empty text, as
        // for quantity 2, unit 4. The int conversions print the codes as numbers rather than
        // characters.
        EXPECT_EQ(kXUnitTexts[c.quantity][c.unit], c.text) << int{c.quantity} << " " << int{c.unit};
    }
    EXPECT_STREQ(DataUnitText(8), " db");
    EXPECT_STREQ(DataUnitText(14), " uW/cm2/sr/nm");
    EXPECT_STREQ(DataUnitText(1), "");
    EXPECT_STREQ(DataUnitText(28), "");
    // Callers must tell two cases apart: code 28 gives an empty text, code 29 a null pointer,
    // which must not be used as a string.
    EXPECT_EQ(DataUnitText(29), nullptr) << "Photons have no unit text";
    for (const auto& units : kXUnitTexts) {
        for (const std::string_view text : units) {
            EXPECT_TRUE(text.empty() || text.front() == ' ') << text;
        }
    }
    for (const TDataUnitText& unit : kDataUnitTexts) {
        // Stricter than the loop above: an empty text would fail here, as its first character is
        // the terminator and not a blank.
        EXPECT_EQ(unit.text[0], ' ') << unit.text;
    }
}
