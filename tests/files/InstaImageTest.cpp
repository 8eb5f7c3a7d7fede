// The full image: header values derived from the geometry, the three records back to back, its
// XML elements and IRIG text, and a round trip through the memory-mapped stream and the test
// SIF reader, rewritten over the start as the spooler does, under any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "ImageRecordHelpers.h"
#include "files/InstaImage.h"
#include "files/OrvelFileMapStream.h"
#include "files/SifDataXML.h"
#include "support/SifReader.h"
#include "support/TempDirectory.h"

namespace {

using ImageRecordTest::FloatBytes;
using ImageRecordTest::XmlLintAccepts;

// Checks images of known geometry at three levels: the header values derived from area, sub-images
// and frame count; the records and XML written to memory; and a whole file. For the file,
// FillDistinct sets the fields and pixels, WriteLikeTheSpooler writes the records twice over the
// same start and returns the bytes, and what the reader makes of them goes to ExpectEveryField.
// Values set in FillDistinct reappear as literals in ExpectEveryField, so a change in one needs
// the same change in the other. kSubImages, kFrames and FramePixel are shared by both sides.
const TImageArea kArea(1, 4, 3, 1);  // 3 columns, 4 rows

uint8_t ReadModeOf(std::vector<TSubImageArea> subImages, uint32_t frames = 1) {
    const TInstaImage image(kArea, static_cast<uint32_t>(subImages.size()),
                            subImages.empty() ? nullptr : subImages.data(), frames, false, true, 2);
    return image.mReadMode;
}

TEST(InstaImage, ReadModeFollowsTheGeometry) {
    struct Case {
        const char* what;
        std::vector<TSubImageArea> subImages;
        uint8_t readMode;
    };
    // The mode follows from columns and rows. One sub-image that starts at column 2 gives 2, be it
    // one row or four. At full width, one unbinned row gives 3, and {1, 4, 3, 2, 1, 1}, which
    // spans rows 2 to 4 of the four, gives 1. The whole area gives 4, or 0 when the fifth number,
    // the vertical binning, is 4 and folds the four rows into one.
    const std::vector<Case> cases = {
        {"whole area binned to one row", {{1, 4, 3, 1, 4, 1}}, 0},
        {"whole area unbinned", {{1, 4, 3, 1, 1, 1}}, 4},
        {"one full-width row", {{1, 2, 3, 2, 1, 1}}, 3},
        {"one row from column 2", {{2, 2, 3, 2, 1, 1}}, 2},
        {"rows above the bottom", {{1, 4, 3, 2, 1, 1}}, 1},
        {"rows from column 2", {{2, 4, 3, 1, 1, 1}}, 2},
        {"two sub-images", {{1, 1, 3, 1, 1, 1}, {1, 3, 3, 3, 1, 1}}, 1},
        {"no sub-image", {}, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadModeOf(c.subImages), c.readMode) << c.what;
    }
    // The same table gives 0 with one frame, so the 4 shows that the image falls back to the case
    // without sub-images.
    EXPECT_EQ(ReadModeOf({{1, 4, 3, 1, 4, 1}}, 0), 4)
        << "frame storage of 0 frames drops the table";
}

TEST(InstaImage, DefaultImageAndAcquisitionModes) {
    const TInstaImage empty;
    EXPECT_EQ(empty.mAcquisitionMode, 0);
    EXPECT_EQ(empty.mReadMode, 4);
    EXPECT_EQ(empty.miImageWidth, 1);
    EXPECT_EQ(empty.miImageHeight, 1);
    EXPECT_EQ(empty.miInteger1, 0);

    const TSubImageArea whole{1, 4, 3, 1, 1, 1};
    EXPECT_EQ(TInstaImage(kArea, 1, &whole, 1, false, false, 2).mAcquisitionMode, 0);
    // Two frames make it a series, mode 3, where one frame gives 0. Width and height come from the
    // inclusive area bounds: 3 - 1 + 1 = 3 and 4 - 1 + 1 = 4.
    const TInstaImage series(kArea, 1, &whole, 2, false, false, 2);
    EXPECT_EQ(series.mAcquisitionMode, 3);
    EXPECT_EQ(series.miImageWidth, 3);
    EXPECT_EQ(series.miImageHeight, 4);
}

TEST(InstaImage, RecordsFollowEachOtherWithNothingBetween) {
    const TSubImageArea whole{1, 4, 3, 1, 1, 1};
    TInstaImage image(kArea, 1, &whole, 1, false, true, 2);
    const std::string bytes = ImageRecordTest::Written(image);
    EXPECT_EQ(bytes.rfind("65567 ", 0), 0u);
    EXPECT_NE(bytes.find("\n-1\n65538 0 0 0 0 0 1 1 1 1\n65540 "), std::string::npos);
    // The text has no terminator: the 12 before it is the length of "Pixel number", and the next
    // tag follows its last letter directly. A reader that went word by word would get
    // "number65541".
    EXPECT_NE(bytes.find("12\nPixel number65541 1 4 3 1 1 1 12 12\n"), std::string::npos);
}

std::string Xml(TInstaImage& image) {
    TSifDataXML builder;
    builder.OpenElement("Signal");
    image.WriteXML(builder);
    builder.CloseElement();
    std::ostringstream out;
    out << builder;
    return out.str();
}

TEST(InstaImage, XmlHasThreeSiblingsAndTheIrigText) {
    TInstaImage image;
    const std::string plain = Xml(image);
    const std::size_t header = plain.find("<Signal><TInstaImageData>");
    const std::size_t irig = plain.find(
        "</TInstaImageData><TInstaImage><IRIGAvailable>0</IRIGAvailable>"
        "</TInstaImage><TCalibImage>");
    EXPECT_NE(header, std::string::npos) << plain;
    EXPECT_NE(irig, std::string::npos) << plain;
    EXPECT_NE(plain.find("</TCalibImage></Signal>"), std::string::npos) << plain;

    // Setting an empty list still counts as setting: the flag becomes 1 and an empty IRIGData
    // element appears, whereas a new image writes 0 and no such element.
    image.GetIRIG().SetEntries({});
    EXPECT_NE(Xml(image).find("<IRIGAvailable>1</IRIGAvailable><IRIGData></IRIGData>"),
              std::string::npos);

    TIRIGData::Entry zeros{};
    TIRIGData::Entry mixed{};
    mixed[0] = 0xFF;
    mixed[15] = 0x0A;
    const std::vector<TIRIGData::Entry> entries = {zeros, mixed};
    image.GetIRIG().SetEntries(entries);
    std::string expected;
    for (int i = 0; i < 16; ++i)
        expected += "0,";
    // Bytes are written in lower-case hex without a leading zero, each followed by a comma, and a
    // bar closes an entry. The bar here ends the sixteen zeros; 0xFF then gives "ff" and 0x0A
    // gives "a".
    expected += "|ff,";
    for (int i = 1; i < 15; ++i)
        expected += "0,";
    expected += "a,|";
    EXPECT_STREQ(image.GetIRIG().GetText(), expected.c_str());
    EXPECT_NE(Xml(image).find("<IRIGData>" + expected + "</IRIGData>"), std::string::npos);
}

TEST(IRIGData, ClearedRecordKeepsItsCountButReadsNoEntry) {
    TIRIGData irig;
    const std::vector<TIRIGData::Entry> entries(2, TIRIGData::Entry{1});
    irig.SetEntries(entries);
    EXPECT_TRUE(irig.IsValidIndex(1));
    EXPECT_EQ(irig.GetEntry(0)[0], 1);
    EXPECT_EQ(irig.GetEntry(2)[0], 0) << "an index past the count reads the empty text";
    irig.Clear(0);
    EXPECT_EQ(irig.GetEntry(1)[0], 1) << "a count of 0 releases nothing";
    irig.Clear(2);
    // Clear drops the entries but leaves count and availability as they were, so a count of 2 does
    // not prove that data is there; GetEntry then yields zeros.
    EXPECT_EQ(irig.GetEntryCount(), 2);
    EXPECT_TRUE(irig.IsAvailable());
    EXPECT_EQ(irig.GetEntry(1)[0], 0);
    EXPECT_STREQ(irig.GetText(), "");
}

// --- Round trip ------------------------------------------------------------------------------

constexpr uint32_t kFrames = 3;
// Two blocks of 3 columns by 4 rows, one above the other, make 24 pixels a frame; the second block
// starts at pixel offset 12.
const std::vector<TSubImageArea> kSubImages = {{1, 4, 3, 1, 1, 1}, {1, 8, 3, 5, 1, 1}};
// The pair \xC3\xA9 is valid UTF-8, while \xB5 and \xE9 on their own are not; the title record has
// to carry such bytes unchanged. This title is 49 bytes long and the short one 4. The second must
// stay the shorter, since the rewritten records have to fit into the space of the first write.
const std::string kLongTitle = "A long first title, UTF-8 \xC3\xA9 and Latin-1 \xB5\xE9 bytes";
const std::string kShortTitle = "T\xC3\xA9\xB5";

float FramePixel(uint32_t frame, uint32_t index) {
    // The fraction 0.25 is exact in a float, so pixels can be compared without tolerance. Frame 3,
    // index 23 gives 3023.25; indexes stay below 1000, so no two pixels share a value.
    return static_cast<float>(frame * 1000 + index) + 0.25f;
}

// Every header field the callers set, each to a value of its own.
void FillDistinct(TInstaImage& image) {
    // Replaces the clock value from construction; the locale test compares whole files, which
    // could otherwise differ from one run to the next.
    image.SetTimeStamp(-12345);
    image.SetTemperature(-60.5f);
    image.SetUnstabilisedTemperature(-12.25f);
    image.mByte3 = 9;
    image.SetAcquisitionMode(3);
    image.SetTriggerMode(' ');  // a mode byte that reads as a separator
    image.SetReadMode('\n');
    image.SetExposureTime(0.125f);
    image.SetDelay(1e-05f);
    image.SetAccumulateCycleTime(2.5f);
    image.SetNumberAccumulations(17);
    image.SetKineticCycleTime(3.75f);
    image.SetPixelReadoutTime(5e-08f);
    image.SetFastKineticsHeight(18);
    image.SetEMGain(300);
    image.SetGateDelay(1234.5f);
    image.SetGateWidth(2345.5f);
    image.SetGateStep(-7.5f);
    image.SetCenterRow(19);
    image.SetTrackOffset(-20);
    image.SetSystemOperation(5);
    image.SetFlipX(1);
    image.SetFlipY(0);
    image.SetRotateClockwise(1);
    image.SetRotateAnticlockwise(0);
    image.SetGatingOption(1);
    image.SetInsertionDelay(1);
    image.SetIOCEnabled(1);
    image.SetIOCFrequency(1000.5f);
    image.SetVerticalClockAmplitude(21);
    image.SetVerticalShiftSpeed(3.3e-06f);
    image.SetOutputAmplifier(22);
    image.SetPreAmpGain(4.5f);
    image.SetSerialNumber(23456);
    image.SetIOCNumberPulses(24);
    image.SetKineticSeriesFlag(0);
    image.SetBaselineClamp(25);
    image.SetPrescans(26);
    image.SetEMTrueMultGain(1);
    image.SetBaselineOffset(-27);
    // This is above 2147483647, so the value comes back intact only if it is written and read as
    // unsigned.
    image.miSpoolerWord = 4000000000u;
    image.SetGateMode(28);
    image.SetSoftwareVersion(2, 104, 30000, 4294967295u);
    image.SetReadMode6Parameter1(29);
    image.SetReadMode6Parameter2(30);
    image.SetCountConvert(5);
    image.SetCountConvertMode(31);
    image.SetSensitivity(6.75f);
    image.SetDetectionWavelength(550.5f);
    image.SetNoiseFilterMode(-1);  // unsigned in the record: 4294967295
    image.SetNoiseFilterThreshold(0.5f);
    image.SetPhotonCounting(32);
    image.SetAveragingFilterMode(33);
    image.SetAveragingFactor(34);
    image.SetFrameCount(35);
    image.SetPreCropValue(36);
    image.SetHeadModel("DU897_BV");
    image.SetTitle(kLongTitle.c_str());
    image.SetPreAmpGainText("Gain 1 \xB5 \x01 end");
    image.mUserText.SetText("user\nnotes", 10);
    image.mShutter.SetClosingTime(0.015f);
    image.mShutter.SetOpeningTime(0.025f);
    image.mShutter.SetSecondaryMode(' ');
    image.mDDGRecord.SetTriggerMode(37);
    image.mDDGRecord.mGateDelay = uint64_t{1} << 40;
    image.mDDGRecord.SetSettingsFloat(1.5f);
    image.SetXCalibration(1234.5678, 0.25, 1e-9, 98765432.1);
    image.SetPixelWidth(16.5f);
    image.SetMetaDataPresent(1);
    image.mFrameTimes = {0, 7, 4294967295u};
    image.mFrameTimeStamps = {uint64_t{1} << 40, 1, 123456789012345ull};
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        float* pixels = image.GetFrameData(frame);
        for (uint32_t i = 0; i < image.miPixelsPerFrame; ++i) {
            pixels[i] = FramePixel(frame, i);
        }
        image.ReleaseFrameData(frame);
    }
}

// From image only miPixelsPerFrame is used; the expected values are constants that repeat
// FillDistinct, or defaults and geometry for fields it leaves alone. An ASSERT that fails leaves
// this function but not the calling test.
void ExpectEveryField(const SifReader::Image& read, const TInstaImage& image) {
    const SifReader::Header& h = read.header;
    EXPECT_EQ(h.tag, 65567u);
    EXPECT_EQ(h.timeStamp, -12345);
    EXPECT_FLOAT_EQ(static_cast<float>(h.temperature), -60.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.unstabilisedTemperature), -12.25f);
    EXPECT_EQ(h.bytes1To3[2], 9);
    EXPECT_EQ(h.acquisitionMode, 3);
    EXPECT_EQ(h.triggerMode, ' ');
    EXPECT_EQ(h.readMode, '\n');
    EXPECT_FLOAT_EQ(static_cast<float>(h.exposureTime), 0.125f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.delay), 1e-05f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.accumulateCycleTime), 2.5f);
    EXPECT_EQ(h.accumulations, 17);
    EXPECT_FLOAT_EQ(static_cast<float>(h.kineticCycleTime), 3.75f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.pixelReadoutTime), 5e-08f);
    EXPECT_EQ(h.fastKineticsHeight, 18);
    EXPECT_EQ(h.gain, 300);
    EXPECT_FLOAT_EQ(static_cast<float>(h.gateDelay), 1234.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.gateWidth), 2345.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.gateStep), -7.5f);
    EXPECT_EQ(h.centreRow, 19);
    EXPECT_EQ(h.trackOffset, -20);
    EXPECT_EQ(h.typeOfSystem, 5);
    EXPECT_EQ(h.flipsAndRotations, (std::array<int32_t, 4>{1, 0, 1, 0}));
    EXPECT_EQ(h.gatingOption, 1);
    EXPECT_EQ(h.insertionDelay, 1);
    EXPECT_EQ(h.iocEnabled, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(h.iocFrequency), 1000.5f);
    EXPECT_EQ(h.verticalClockAmplitude, 21);
    EXPECT_FLOAT_EQ(static_cast<float>(h.verticalShiftSpeed), 3.3e-06f);
    EXPECT_EQ(h.outputAmplifier, 22);
    EXPECT_FLOAT_EQ(static_cast<float>(h.preAmpGain), 4.5f);
    EXPECT_EQ(h.serialNumber, 23456);
    EXPECT_EQ(h.iocPulses, 24);
    EXPECT_EQ(h.kineticSeriesFlag, 0);
    EXPECT_EQ(h.baselineClamp, 25);
    EXPECT_EQ(h.prescans, 26);
    EXPECT_EQ(h.emTrueMultGain, 1);
    EXPECT_EQ(h.baselineOffset, -27);
    EXPECT_EQ(h.spoolerWord, 4000000000u);
    EXPECT_EQ(h.gateMode, 28);
    EXPECT_EQ(h.softwareVersion, (std::array<uint32_t, 4>{2, 104, 30000, 4294967295u}));
    EXPECT_EQ(h.readMode6Parameter1, 29);
    EXPECT_EQ(h.readMode6Parameter2, 30);
    EXPECT_EQ(h.countConvert, 1u);
    EXPECT_EQ(h.countConvertMode, 31);
    EXPECT_FLOAT_EQ(static_cast<float>(h.sensitivity), 6.75f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.detectionWavelength), 550.5f);
    EXPECT_EQ(h.noiseFilterMode, 4294967295u);
    EXPECT_FLOAT_EQ(static_cast<float>(h.noiseFilterThreshold), 0.5f);
    EXPECT_EQ(h.photonCounting, 32);
    EXPECT_EQ(h.averagingFilterMode, 33);
    EXPECT_EQ(h.averagingFactor, 34);
    EXPECT_EQ(h.averagingFrameCount, 35);
    EXPECT_EQ(h.headModel, "DU897_BV");
    EXPECT_EQ(h.imageWidth, 3);
    EXPECT_EQ(h.imageHeight, 8);
    // The short title is expected although FillDistinct set the long one, because the second write
    // over the start put it in place.
    EXPECT_EQ(h.title, kShortTitle);
    // The 10 characters and 2038 NULs make up the fixed 2048 bytes.
    EXPECT_EQ(h.userText, "user\nnotes" + std::string(2038, '\0'));
    EXPECT_EQ(h.shutter.modes, (std::array<uint8_t, 4>{1, 0, 2, ' '}));
    EXPECT_FLOAT_EQ(static_cast<float>(h.shutter.closingTime), 0.015f);
    EXPECT_FLOAT_EQ(static_cast<float>(h.shutter.openingTime), 0.025f);
    EXPECT_EQ(h.calvor.model, "CV410i");
    EXPECT_EQ(h.spectrograph.floats, (std::array<double, 4>{500, 1200, 999, 999}));
    EXPECT_EQ(h.delayGenerator.gateDelay, uint64_t{1} << 40);
    EXPECT_EQ(h.delayGenerator.triggerMode, 37);
    EXPECT_DOUBLE_EQ(h.delayGenerator.settingsFloat, 1.5);
    EXPECT_EQ(h.preCropValue, 36);
    EXPECT_EQ(h.crop.values, (std::array<int32_t, 9>{0, 0, 0, 0, 0, 1, 1, 1, 1}));

    const SifReader::Calibration& c = read.calibration;
    EXPECT_EQ(c.tag, 65540u);
    EXPECT_EQ(c.x, (std::array<double, 4>{1234.5678, 0.25, 1e-9, 98765432.1}));
    EXPECT_FLOAT_EQ(static_cast<float>(c.pixelWidth), 16.5f);
    EXPECT_EQ(c.thirdAxisText, "Pixel number");

    const SifReader::Structure& s = read.structure;
    EXPECT_EQ(s.tag, 65541u);
    EXPECT_EQ(s.imageArea, (std::array<int32_t, 4>{1, 8, 3, 1}));
    EXPECT_EQ(s.frameCount, kFrames);
    ASSERT_EQ(s.subImages.size(), 2u);
    EXPECT_EQ(s.subImages[1].offset, 12u);
    EXPECT_EQ(s.frameTimes, (std::vector<uint32_t>{0, 7, 4294967295u}));
    EXPECT_EQ(s.timeStamps, (std::vector<uint64_t>{uint64_t{1} << 40, 1, 123456789012345ull}));
    ASSERT_EQ(s.frames.size(), kFrames);
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        for (uint32_t i = 0; i < image.miPixelsPerFrame; ++i) {
            ASSERT_EQ(s.frames[frame - 1][i], FramePixel(frame, i)) << frame << " " << i;
        }
    }
}

class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // "\3" is the byte with value 3, a group size, and not the digit. With these three answers a
    // plain stream prints 1234.5 as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};

// The pixels lie between headerEnd and xmlStart: 3 frames of 24 four-byte floats, 288 bytes.
struct WrittenFile {
    std::string bytes;
    std::size_t headerEnd = 0;
    std::size_t xmlStart = 0;
};

// Writes the image as the spooler does: records, pixels, XML; then the records again over the
// start with the fixed header length and a shorter title.
WrittenFile WriteLikeTheSpooler(const std::locale& locale) {
    // Declared first, so the directory is destroyed after the streams that use it.
    OrvelTest::TempDirectory folder("instaimage_");
    const std::string name = (folder / "image.sif").string();
    TInstaImage image(TImageArea(1, 8, 3, 1), 2, kSubImages.data(), kFrames, false, true, 2);
    FillDistinct(image);
    // Pixels must stay out of the stream operator's output here, since headerEnd is taken right
    // after it and the loop below appends the frames itself.
    image.SetSpooled(true);
    WrittenFile written;
    {
        TOrvelFileMap_fstream stream(name.c_str(), 4194304, 25165824,
                                     std::ios::out | std::ios::binary | std::ios::trunc);
        stream.imbue(locale);
        stream << image;
        written.headerEnd = static_cast<std::size_t>(stream.tellp());
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            const float* pixels = image.GetFrameData(frame);
            const std::string bytes =
                FloatBytes(std::vector<float>(pixels, pixels + image.miPixelsPerFrame));
            image.ReleaseFrameData(frame);
            stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        written.xmlStart = static_cast<std::size_t>(stream.tellp());
        TSifDataXML builder;
        builder.OpenElement("Signals");
        builder.OpenElement("Signal");
        image.WriteXML(builder);
        // Signals and Signal are still open at this point; that xmllint is expected to accept the
        // text means that streaming the builder has to close them.
        stream << builder;

        // Both fields must be set before the second write. The short title takes 46 bytes less, so
        // without padding up to miHeaderEndPosition the records would end early and leave old
        // bytes ahead of the pixels.
        image.mbFixedHeaderLength = true;
        image.miHeaderEndPosition = static_cast<uint32_t>(written.headerEnd);
        image.SetTitle(kShortTitle.c_str());
        stream.seekp(0);
        stream << image;
        EXPECT_EQ(static_cast<std::size_t>(stream.tellp()), written.headerEnd);
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(stream.close(), 0);
    }
    std::ifstream in(name, std::ios::binary);
    written.bytes.assign(std::istreambuf_iterator<char>(in), {});
    return written;
}

TEST(InstaImage, RoundTripThroughTheMappedStreamAndTheReader) {
    const WrittenFile file = WriteLikeTheSpooler(std::locale::classic());
    const SifReader::Image read = SifReader::ReadImage(file.bytes);
    EXPECT_EQ(read.headerEnd, file.headerEnd);
    EXPECT_EQ(read.end, file.xmlStart);
    // A title occupies the digits of its length plus its bytes: 2 + 49 = 51 for the long one and 1
    // + 4 = 5 for the short one, hence 46 padding bytes.
    const auto counted = [](const std::string& text) {
        return std::to_string(text.size()).size() + text.size();
    };
    EXPECT_EQ(read.structure.paddingBytes, counted(kLongTitle) - counted(kShortTitle));
    TInstaImage reference(TImageArea(1, 8, 3, 1), 2, kSubImages.data(), kFrames, false, false, 2);
    ExpectEveryField(read, reference);

    const std::string xml = file.bytes.substr(file.xmlStart);
    // The stored \xB5 becomes the UTF-8 pair \xC2\xB5, and the control character 0x01, which XML
    // 1.0 forbids, becomes a question mark.
    EXPECT_NE(xml.find("<Signals><Signal><TInstaImageData><PreAmpGainText>Gain 1 \xC2\xB5 ? end<"),
              std::string::npos)
        << xml.substr(0, 200);
    // Needs xmllint on the path; without it the shell command fails and so does this check.
    EXPECT_TRUE(XmlLintAccepts(xml));
}

TEST(InstaImage, RoundTripIsTheSameUnderADecimalCommaLocale) {
    const std::string reference = WriteLikeTheSpooler(std::locale::classic()).bytes;
    const std::locale comma(std::locale::classic(), new CommaNumpunct);
    EXPECT_EQ(WriteLikeTheSpooler(comma).bytes, reference) << "imbued";
    const std::locale global = std::locale::global(comma);
    // std::locale() copies the global locale, which is the comma one now; streams created while
    // the image is written pick it up as well. The former locale is put back before the
    // comparison.
    const std::string underGlobal = WriteLikeTheSpooler(std::locale()).bytes;
    std::locale::global(global);
    EXPECT_EQ(underGlobal, reference) << "global";
}

}  // namespace
