// The FITS header keyword writer: the whole header of a filled record card by card, the
// keywords each acquisition and read mode adds, the code tables, the random-track texts, the
// gating and user-text groups, the date cards, whole integer values, the locale, and the close
// pass updating every card in place.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/FitsTestRecord.h"
#include "files/FitsWriter.h"
#include "support/FitsFileChecks.h"
#include "support/ScopedDecimalCommaLocale.h"
#include "support/TempDirectory.h"

namespace {

using OrvelTest::CardNamesBetween;
using OrvelTest::FindCard;
using OrvelTest::FitsCard;
using OrvelTest::WrittenHeader;

using Names = std::vector<std::string>;

// Gives the record distinct, known values for the whole-header test and the close-pass test. The
// expected cards are tied to these values, so a change here must be made there too.
void FillExample(TFitsWriterRecord* r) {
    FitsSetHeadModel(r, "DU897_BV");
    FitsSetAcquisitionMode(r, 3);
    // The internal trigger matters in this mode: with trigger 1 the ACT and KCT cards would be
    // left out.
    FitsSetTriggerMode(r, 0);
    FitsSetAccumulateCycleTime(r, 0.5f);
    FitsSetKineticCycleTime(r, 1.25f);
    FitsSetNumberAccumulations(r, 2);
    // The header is still expected to say NUMKIN 1, because that card gives the frames the file
    // holds and not this requested length.
    FitsSetNumberKinetics(r, 10);
    FitsSetReadMode(r, 4);
    // The first area becomes IMGRECT and the second SUBRECT. The second also sets the image size:
    // 256 columns and 256 rows, binned by 2, give NAXIS1 and NAXIS2 of 128.
    FitsSetImageAreas(r, TImageArea(1, 512, 512, 1), TImageArea(1, 256, 256, 1));
    FitsSetHorizontalBinning(r, 2);
    FitsSetVerticalBinning(r, 2);
    FitsSetDataType(r, 1);
    FitsSetCalibrationType(r, 1);
    const float calibration[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    FitsSetCalibrationCoefficients(r, calibration);
    // The four numbers are joined with points into the text 2.104.30000.7.
    const int32_t version[4] = {2, 104, 30000, 7};
    FitsSetSoftwareVersion(r, version);
    // The card must read 0.1, not the longer decimal expansion of the nearest float.
    FitsSetExposureTime(r, 0.1f);
    FitsSetTemperature(r, -60.0f);
    FitsSetPixelReadoutTime(r, 1e-07f);
    FitsSetSystemType(r, 0);
    FitsSetGain(r, 300);
    FitsSetTrueMultGain(r, 1);
    FitsSetVerticalClockAmplitude(r, 0);
    FitsSetVerticalShiftSpeed(r, 3.3f);
    // The number alone does not fix the text; together with the DU897 head model, 0 reads as
    // Electron Multiplying.
    FitsSetOutputAmplifier(r, 0);
    FitsSetPreAmpGain(r, 1.0f);
    FitsSetSerialNumber(r, 32768);
    FitsSetUnstabilisedTemperature(r, -999.0f);
    FitsSetBaselineClamp(r, 1);
    FitsSetPrescans(r, 0);
    // One above 65536, so a 16-bit value would wrap to 1 and be noticed.
    FitsSetCountConvert(r, 65537);
    FitsSetPhotonCountingEnabled(r, 0);
    FitsSetNumberPhotonCountingThresholds(r, 2);
    // Thresholds are indexed from 0 but their cards are numbered from 1, so index 0 becomes
    // PTNTHLD1. Four threshold cards are written whatever the count says, and the two left unset
    // read 0.
    FitsSetPhotonCountingThreshold(r, 0, 1.5f);
    FitsSetPhotonCountingThreshold(r, 1, 2.5f);
    FitsSetElectronicShutteringMode(r, -1);
    FitsSetPortReadoutMode(r, -1);
    FitsSetReadoutDirection(r, -1);
    // One day in seconds, so DATE becomes 1970-01-02T00:00:00.
    FitsSetStartTime(r, 86400);
    // FRAME adds this to the start time, giving 00:00:02.500, while DATE ignores it.
    r->FrameMilliseconds = 2500;
    FitsSetUserText(r, "Sample run");
}

class FitsHeaderKeywordsTest : public ::testing::Test {
protected:
    // Runs the callback on a record, writes a file from it and returns the cards read back. Each
    // call uses the same path, so a later check of header.fits sees the file of the latest call.
    std::vector<FitsCard> Header(const std::function<void(TFitsWriterRecord*)>& fill) {
        return WrittenHeader(directory / "header.fits", fill);
    }

    // GoogleTest builds a new fixture object for each test, so tests do not share this folder or
    // its files.
    OrvelTest::TempDirectory directory;
};

TEST_F(FitsHeaderKeywordsTest, FilledRecordGivesTheWholeHeaderCardByCard) {
    // Position is part of the expectation, so a new keyword must be inserted here exactly where
    // the writer puts it. BITPIX 16 together with BZERO 32768 is how FITS stores unsigned 16-bit
    // pixels, as it has no unsigned type of that size.
    const std::vector<FitsCard> expected = {
        {"SIMPLE", "T", "file does conform to FITS standard"},
        {"BITPIX", "16", "number of bits per data pixel"},
        {"NAXIS", "3", "number of data axes"},
        {"NAXIS1", "128", "length of data axis 1"},
        {"NAXIS2", "128", "length of data axis 2"},
        {"NAXIS3", "1", "length of data axis 3"},
        {"EXTEND", "T", "FITS dataset may contain extensions"},
        {"COMMENT", "", ""},
        {"COMMENT", "", ""},
        {"BZERO", "32768", "offset data range to that of unsigned short"},
        {"BSCALE", "1", "default scaling factor"},
        {"HEAD", "DU897_BV", "Head model"},
        {"ACQMODE", "Kinetics", "Acquisition mode"},
        {"ACT", "0.5", "Integration cycle time"},
        {"KCT", "1.25", "Kinetic cycle time"},
        {"NUMACC", "2", "Number of integrations"},
        {"NUMKIN", "1", "Series length"},
        {"READMODE", "Image", "Readout mode"},
        {"IMGRECT", "1, 512, 512, 1", "Image format"},
        {"HBIN", "2", "Horizontal binning"},
        {"VBIN", "2", "Vertical binning"},
        {"SUBRECT", "1, 256, 256, 1", "Subimage format"},
        {"DATATYPE", "Counts", "Data type"},
        {"XTYPE", "Pixel number", "Calibration type"},
        {"XUNIT", "0", "Calibration units"},
        {"RAYWAVE", "0.", "Rayleigh Wavelength"},
        {"CALBWVNM", "0", "Wave calibration"},
        {"TRIGGER", "Internal", "Trigger mode"},
        {"CALIB", "0,1,0,0", "Calibration"},
        {"DLLVER", "2.104.30000.7", "Software Version"},
        {"EXPOSURE", "0.1", "Total Exposure Time"},
        {"TEMP", "-60.", "Temperature"},
        {"READTIME", "1.0E-07", "Pixel readout time"},
        {"OPERATN", "0", "Type of system"},
        {"GAIN", "300", "Gain"},
        {"EMTRUMLT", "1", "EM TrueMult"},
        {"VCLKAMP", "0", "Vertical Clock Amplitude"},
        {"VSHIFT", "3.3", "Vertical Shift Speed"},
        {"OUTPTAMP", "Electron Multiplying", "Output Amplifier"},
        {"PREAMP", "1.", "Pre Amplifier Gain"},
        {"SERNO", "32768", "Serial Number"},
        {"UNSTTEMP", "-999.", "Unstabilized Temperature"},
        {"BLCLAMP", "T", "Baseline Clamp"},
        {"PRECAN", "0", "Prescans"},
        {"FLIPX", "0", "Horizontally Flipped"},
        {"FLIPY", "0", "Vertically Flipped"},
        {"CNTCVTMD", "0", "Count Convert Mode"},
        {"CNTCVT", "65537", "Count Convert"},
        {"DTNWLGTH", "0.", "Detection Wavelength"},
        {"SNTVTY", "0.", "Sensitivity"},
        {"SPSNFLTR", "0", "Spurious Noise Filter Mode"},
        {"THRSHLD", "0.", "Threshold"},
        {"PCNTENLD", "0", "Photon Counting Enabled"},
        {"NSETHSLD", "2", "Number of Photon Counting Thresholds"},
        {"PTNTHLD1", "1.5", "Photon Counting Threshold 1"},
        {"PTNTHLD2", "2.5", "Photon Counting Threshold 2"},
        {"PTNTHLD3", "0.", "Photon Counting Threshold 3"},
        {"PTNTHLD4", "0.", "Photon Counting Threshold 4"},
        {"AVGFTRMD", "0", "Averaging Filter Mode"},
        {"AVGFCTR", "0", "Averaging factor"},
        {"FRMCNT", "0", "Frame Count"},
        {"PORTMODE", "-1", "Port Readout Mode"},
        {"LSHEIGHT", "0", "Exposure Window Height"},
        {"LSSPEED", "0.", "Line Scan Speed"},
        {"LSALTDIR", "0", "Alternating Readout Direction"},
        {"LSCTRL", "0", "Scan Speed Control"},
        {"LSDIR", "-1", "Readout Direction"},
        {"FKSMODE", "0", "Fast Kinetics Storage Mode"},
        {"FKTMODE", "0", "Fast Kinetics Time Scan Mode"},
        {"USERTXT1", "Sample run", "User text"},
        {"USERTXT2", "", "User text"},
        {"USERTXT3", "", "User text"},
        {"USERTXT4", "", "User text"},
        {"DATE", "1970-01-02T00:00:00", "file creation date (YYYY-MM-DDThh:mm:ss)"},
        {"FRAME", "1970-01-02T00:00:02.500", "Start of Frame Exposure"},
        {"ESHTMODE", "-1", "Electronic Shuttering Mode"},
        {"PREAMPGAINTEXT", "", "Pre-Amplifier Gain"},
        {"SPECTROGRAPHSERIAL", "", "Spectrograph Serial"},
        {"CALVORISACTIVE", "0", "Spectrograph is active"},
        {"SPECTROGRAPHNAME", "", "Spectrograph name"},
        {"SPECTROGRAPHISACTIVE", "0", "Spectrograph is active"},
        {"IRIGDATAAVAILABLE", "0", "IRIG Availability"},
        {"IRIGDATA", "", "IRIG Timestamp"},
        {"PIVENABLE", "0", "PIV Mode Status"},
        {"EXTENDEDDYNAMICRANGE", "0", "Extended Dynamic Range Mode Status"},
        {"MILLISECONDS", "0", "Millisecond Count Status"},
        {"DIRECTIRISPRESENT", "0", "Direct Iris Present"},
        {"DIRECTIRISPOS", "0", "Direct Iris Position"},
        {"SIDEIRISPRESENT", "0", "Side Iris Present"},
        {"SIDEIRISPOS", "0", "Side Iris Position"},
        {"SERIALNUMBER", "", "Camera Serial Number"},
    };

    const std::vector<FitsCard> cards = Header(FillExample);

    // Stops the test on a length mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(cards.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cards[i].name, expected[i].name) << "card " << i;
        EXPECT_EQ(cards[i].value, expected[i].value) << expected[i].name;
        // Only the name and the empty value of COMMENT cards are compared; their free text is left
        // open.
        if (expected[i].name != "COMMENT") {
            EXPECT_EQ(cards[i].comment, expected[i].comment) << expected[i].name;
        }
    }
    std::string report;
    // Checks the file as a whole, which the card comparison cannot do; it reads the file the
    // Header call above left in the folder.
    EXPECT_TRUE(OrvelTest::FitsVerifyClean(directory / "header.fits", report)) << report;
}

// The trigger belongs to the case because it changes the keyword list: modes 2 and 3 lose their
// cycle times under trigger 1.
struct ModeCase {
    int32_t mode;
    int32_t trigger;
    const char* text;
    Names keys;  // from ACQMODE up to READMODE
};

TEST_F(FitsHeaderKeywordsTest, EachAcquisitionModeWritesItsTimingAndCountKeywords) {
    // Modes 3, 5, 6 and 7 share this list under the internal trigger, although 6 and 7 carry a
    // different mode text.
    const Names kinetic = {"ACQMODE", "ACT", "KCT", "NUMACC", "NUMKIN"};
    // Modes 8 and -1 lie outside the table: the ACQMODE card is still written, with the text Not
    // available, but no timing or count card follows it.
    const ModeCase cases[] = {
        {0, 0, "Real Time", {"ACQMODE", "DELAY"}},
        {1, 0, "Single Scan", {"ACQMODE"}},
        {2, 0, "Accumulate", {"ACQMODE", "ACT", "NUMACC"}},
        {2, 1, "Accumulate", {"ACQMODE", "NUMACC"}},
        {3, 0, "Kinetics", kinetic},
        {3, 1, "Kinetics", {"ACQMODE", "NUMACC", "NUMKIN"}},
        {4, 0, "Fast Kinetics", {"ACQMODE", "FKHEIGHT", "FKLENGTH"}},
        {5, 0, "Kinetics", kinetic},
        {6, 0, "Frame Transfer", kinetic},
        {7, 0, "Frame Transfer", kinetic},
        {8, 0, "Not available", {"ACQMODE"}},
        {-1, 0, "Not available", {"ACQMODE"}},
    };
    for (const ModeCase& c : cases) {
        const auto cards = Header([&](TFitsWriterRecord* r) {
            FitsSetAcquisitionMode(r, c.mode);
            FitsSetTriggerMode(r, c.trigger);
            // Set for each mode, so the lack of FKLENGTH outside mode 4 is due to the mode and not
            // to a missing value.
            FitsSetFastKineticsLength(r, 4);
        });
        // The range includes its first name and stops before its second, which is why the lists
        // begin with ACQMODE and lack READMODE.
        EXPECT_EQ(CardNamesBetween(cards, "ACQMODE", "READMODE"), c.keys) << c.mode;
        EXPECT_EQ(FindCard(cards, "ACQMODE").value, c.text) << c.mode;
    }
}

struct ReadCase {
    int32_t mode;
    const char* text;
    Names keys;  // after IMGRECT up to DATATYPE
};

TEST_F(FitsHeaderKeywordsTest, EachReadModeWritesItsGeometryKeywords) {
    // Mode 2 writes its ten RNDTRK_0 to RNDTRK_9 cards even though no track is added here. Codes
    // outside the table add no geometry card, so SUBRECT is missing there as well.
    const ReadCase cases[] = {
        {0, "Full Vertical Binning", {"HBIN", "VBIN", "SUBRECT"}},
        {1, "Multi-Track", {"NTRACKS", "HBIN", "VBIN", "ROWOFFST", "SUBRECT"}},
        {2,
         "Multi-Track (User defined)",
         {"NTRACKS", "HBIN", "RNDTRK_S", "RNDTRK_E", "RNDTRK_0", "RNDTRK_1", "RNDTRK_2", "RNDTRK_3",
          "RNDTRK_4", "RNDTRK_5", "RNDTRK_6", "RNDTRK_7", "RNDTRK_8", "RNDTRK_9"}},
        {3, "Single Track", {"VBIN", "CENTRROW"}},
        {4, "Image", {"HBIN", "VBIN", "SUBRECT"}},
        {5, "Not available", {}},
        {-1, "Not available", {}},
    };
    for (const ReadCase& c : cases) {
        const auto cards = Header([&](TFitsWriterRecord* r) { FitsSetReadMode(r, c.mode); });
        Names keys = CardNamesBetween(cards, "IMGRECT", "DATATYPE");
        // Erasing the first element of an empty vector is undefined behaviour, so the test has to
        // stop here if IMGRECT was not found.
        ASSERT_FALSE(keys.empty()) << c.mode;
        // Drops IMGRECT itself, which the range includes and the expected lists leave out.
        keys.erase(keys.begin());
        EXPECT_EQ(keys, c.keys) << c.mode;
        EXPECT_EQ(FindCard(cards, "READMODE").value, c.text) << c.mode;
    }
}

TEST_F(FitsHeaderKeywordsTest, CodesOutsideTheirTablesAreNotAvailable) {
    // One row drives three separate lookups at once, so the codes in a row have nothing to do with
    // each other. The rows sit at the edges of the tables: trigger 1 and 6 have names while 2 and
    // 7 do not, and data types 14 and 19 have names while 15 and 20 do not.
    struct {
        int32_t dataType, calibrationType, trigger;
        const char *dataText, *calibrationText, *triggerText;
    } const cases[] = {
        {0, 7, 2, "Not available", "Not available", "Not available"},
        {14, 0, 1, "RadCal", "User type", "External"},
        {15, 6, 6, "Not available", "Sample", "External Start"},
        {19, -1, -1, "Formula", "Not available", "Not available"},
        {20, 2, 7, "Not available", "Wavelength", "Not available"},
    };
    for (const auto& c : cases) {
        const auto cards = Header([&](TFitsWriterRecord* r) {
            FitsSetDataType(r, c.dataType);
            FitsSetCalibrationType(r, c.calibrationType);
            FitsSetTriggerMode(r, c.trigger);
        });
        EXPECT_EQ(FindCard(cards, "DATATYPE").value, c.dataText) << c.dataType;
        EXPECT_EQ(FindCard(cards, "XTYPE").value, c.calibrationText) << c.calibrationType;
        EXPECT_EQ(FindCard(cards, "TRIGGER").value, c.triggerText) << c.trigger;
    }
}

TEST_F(FitsHeaderKeywordsTest, OutputAmplifierNameFollowsTheHeadModel) {
    // The same amplifier number reads differently by model: 1 is Conventional for DU897 but High
    // Capacity for DU8786. For some models the card is left out altogether, while an amplifier
    // number of 2 on a DU897 still writes a card, with Not available.
    struct {
        const char* model;
        int32_t amplifier;
        const char* name;  // "" when OUTPTAMP is not written
    } const cases[] = {
        {"DU897", 0, "Electron Multiplying"},
        {"DU897", 1, "Conventional"},
        {"DU8786", 1, "High Capacity"},
        {"DU9786", 0, "High Sensitivity"},
        {"DU9786", 1, "High Capacity"},
        {"DU901", 0, "Conventional"},
        {"DV761ZR41", 0, "Electron Multiplying"},
        {"ZR41", 1, "High Capacity"},
        {"DU7761", 0, ""},
        {"DU7786", 1, ""},
        {"D8", 0, ""},
        {"DU897", 2, "Not available"},
    };
    for (const auto& c : cases) {
        const auto cards = Header([&](TFitsWriterRecord* r) {
            FitsSetHeadModel(r, c.model);
            FitsSetOutputAmplifier(r, c.amplifier);
        });
        // FindCard gives an empty value when the card is missing, so the empty names in the table
        // match headers without OUTPTAMP.
        EXPECT_EQ(FindCard(cards, "OUTPTAMP").value, c.name) << c.model << " " << c.amplifier;
    }
}

// 16-bit keyword types would wrap these; the header keeps every value whole.
TEST_F(FitsHeaderKeywordsTest, IntegerKeywordsKeepTheirWholeValue) {
    const auto cards = Header([](TFitsWriterRecord* r) {
        // The first value above the signed 16-bit maximum of 32767; wrapped, it would read -32768.
        FitsSetSerialNumber(r, 32768);
        FitsSetReadMode(r, 4);
        // The width is chosen to suit the large binning: 131074 / 65537 = 2, so the image still
        // has a whole, nonzero number of columns.
        FitsSetImageAreas(r, TImageArea(1, 10, 131074, 1), TImageArea(1, 10, 131074, 1));
        FitsSetHorizontalBinning(r, 65537);
        // -1 and the 65535 below share the same low 16 bits, so seeing both unchanged rules out a
        // 16-bit step in either sign.
        FitsSetCountConvert(r, -1);
        FitsSetPrescans(r, 65535);
        // A nonzero value other than 1 still has to come out as the logical T.
        FitsSetBaselineClamp(r, 2);
    });
    EXPECT_EQ(FindCard(cards, "SERNO").value, "32768");
    EXPECT_EQ(FindCard(cards, "HBIN").value, "65537");
    EXPECT_EQ(FindCard(cards, "CNTCVT").value, "-1");
    EXPECT_EQ(FindCard(cards, "PRECAN").value, "65535");
    EXPECT_EQ(FindCard(cards, "BLCLAMP").value, "T");
}

TEST_F(FitsHeaderKeywordsTest, RandomTracksAreListedInWholePiecesOfAtMost68Characters) {
    const auto cards = Header([](TFitsWriterRecord* r) {
        FitsSetReadMode(r, 2);
        FitsSetNumberTracks(r, 8);
        // Pieces of 12 characters: five fill 60, the sixth starts the next text.
        for (int32_t track = 1; track <= 8; ++track) {
            // The second and fourth numbers are the rows that go into the track text; the first
            // and third are the columns that go into RNDTRK_S and RNDTRK_E.
            FitsAddTrack(r, track, TImageArea(3, 10000 + track, 500, 10000 + track));
        }
        // If this area replaced the first one, the list would begin with 9,9@ and RNDTRK_S would
        // read 9.
        FitsAddTrack(r, 1, TImageArea(9, 9, 9, 9));  // a second area for track 1 is ignored
    });
    // A sixth piece would make 72 characters, so it moves on whole and is not split at 68. The
    // trailing @ belongs to each piece, including the last one in a text.
    EXPECT_EQ(FindCard(cards, "RNDTRK_0").value,
              "10001,10001@10002,10002@10003,10003@10004,10004@10005,10005@");
    EXPECT_EQ(FindCard(cards, "RNDTRK_1").value, "10006,10006@10007,10007@10008,10008@");
    // Texts that are not needed stay empty.
    EXPECT_EQ(FindCard(cards, "RNDTRK_2").value, "");
    EXPECT_EQ(FindCard(cards, "RNDTRK_S").value, "3");
    EXPECT_EQ(FindCard(cards, "RNDTRK_E").value, "500");
    EXPECT_EQ(FindCard(cards, "RNDTRK_S").comment, "Number of tracks");
}

// Only tracks the map holds are read: gaps are skipped, and without track 1 the columns keep
// what the record held.
TEST_F(FitsHeaderKeywordsTest, TracksTheMapLacksAreSkipped) {
    const auto cards = Header([](TFitsWriterRecord* r) {
        FitsSetReadMode(r, 2);
        // Stand in for values already in the record. They must reach the header unchanged, because
        // the start and end columns are taken from track 1, which this test does not add.
        r->RandomTrackStart = 7;
        r->RandomTrackEnd = 70;
        // Tracks 2 and 5 leave gaps at 1, 3 and 4, and no track count is set, so the text has to
        // follow the tracks present. Each piece gives the fourth number first: 30,40@ from an area
        // written as 40, 512, 30.
        FitsAddTrack(r, 2, TImageArea(1, 40, 512, 30));
        FitsAddTrack(r, 5, TImageArea(1, 60, 512, 50));
    });
    EXPECT_EQ(FindCard(cards, "RNDTRK_0").value, "30,40@50,60@");
    EXPECT_EQ(FindCard(cards, "RNDTRK_S").value, "7");
    EXPECT_EQ(FindCard(cards, "RNDTRK_E").value, "70");
}

TEST_F(FitsHeaderKeywordsTest, GatedSystemWritesGateTimesAndAFilledRecordItsGatingGroup) {
    // System type 4 with an unfilled gating record: GAIN follows OPERATN directly, with no gate
    // card between them.
    const auto plain = Header([](TFitsWriterRecord* r) { FitsSetSystemType(r, 4); });
    EXPECT_EQ(CardNamesBetween(plain, "OPERATN", "VCLKAMP"),
              (Names{"OPERATN", "GAIN", "EMTRUMLT"}));

    const auto cards = Header([](TFitsWriterRecord* r) {
        FitsSetSystemType(r, 5);
        // These two differ from the gating record below on purpose; the header must show the
        // record's values in their place.
        r->GateWidth = 750.5f;
        r->GateDelay = -3.0f;
        TDDGImageRecord& d = r->DDGRecord;
        // Marks the gating record as filled, which the GATEMODE group expected below depends on.
        d.miValid = 1;
        d.miGateMode = 5;
        // Above the signed 32-bit maximum of 2147483647, so a signed conversion would turn it
        // negative.
        d.miMCPGain = 4000000000u;
        d.miInsertionDelay = 65535;
        // Equals 8589934597, which needs more than 32 bits; cut to 32 bits it would read 5.
        d.mGateWidth = (uint64_t{1} << 33) + 5;
        // A zero delay is a real value and has to replace the -3 set above.
        d.mGateDelay = 0;
        d.miIOCPulses = 12;
        d.mIOCPeriod = 1000000;
        // Elements 0, 1 and 2 belong to outputs A, B and C: DDGBWID takes the second width, 20,
        // and DDGCDLY the third delay, 60. The cards are grouped by output, while the record is
        // grouped by property.
        d.mOutputEnabled = {1, 0, 1};
        d.mOutputPolarity = {0, 1, 0};
        d.mOutputWidth = {10, 20, 30};
        d.mOutputDelay = {40, 50, 60};
        d.miDelayStepMode = 2;
        d.mDelayStepCoefficients = {1.5, -2.25};
        d.miWidthStepMode = 3;
        d.mWidthStepCoefficients = {0.125, 4.0};
    });
    // The gating group updates GATEWID and GATEDLY where the gate times put them.
    EXPECT_EQ(CardNamesBetween(cards, "OPERATN", "GAIN"),
              (Names{"OPERATN", "GATEWID", "GATEDLY", "GATESTP"}));
    EXPECT_EQ(FindCard(cards, "GATEWID").value, "8589934597");
    EXPECT_EQ(FindCard(cards, "GATEDLY").value, "0");
    // Not set in this test, so it keeps 0; the card comes with the gate times.
    EXPECT_EQ(FindCard(cards, "GATESTP").value, "0");
    // The range runs up to USERTXT1, so the comparison also shows that nothing else is written
    // between the gating group and the user text.
    EXPECT_EQ(
        CardNamesBetween(cards, "GATEMODE", "USERTXT1"),
        (Names{"GATEMODE", "MCPGAIN",  "INSTDLY", "DAVAZARE", "IOC",     "NUMPLSES", "PERIOD",
               "DDGAON",   "DDGAPOL",  "DDGAWID", "DDGADLY",  "DDGBON",  "DDGBPOL",  "DDGBWID",
               "DDGBDLY",  "DDGCON",   "DDGCPOL", "DDGCWID",  "DDGCDLY", "STEPMODE", "STPCOEF1",
               "STPCOEF2", "STPMODEW", "STPP1W",  "STPP2W"}));
    EXPECT_EQ(FindCard(cards, "GATEMODE").value, "5");
    EXPECT_EQ(FindCard(cards, "MCPGAIN").value, "4000000000");
    EXPECT_EQ(FindCard(cards, "INSTDLY").value, "65535");
    EXPECT_EQ(FindCard(cards, "PERIOD").value, "1000000");
    EXPECT_EQ(FindCard(cards, "DDGBWID").value, "20");
    EXPECT_EQ(FindCard(cards, "DDGCDLY").value, "60");
    EXPECT_EQ(FindCard(cards, "DDGCDLY").comment, "DDG Output C Delay (pS)");
    EXPECT_EQ(FindCard(cards, "STPCOEF2").value, "-2.25");
    EXPECT_EQ(FindCard(cards, "STPP1W").comment, "DDG Variable Width Step Coeff 1");
    std::string report;
    // Header was called twice with the same path, so this checks the file with the gating group,
    // not the plain one.
    EXPECT_TRUE(OrvelTest::FitsVerifyClean(directory / "header.fits", report)) << report;
}

TEST_F(FitsHeaderKeywordsTest, UserTextIsCutIntoFourLinesOfPrintableCharacters) {
    // 150 characters split into 68 + 68 + 14, which leaves the fourth line empty.
    std::string text(150, 'a');
    text[3] = '\t';
    // A byte outside ASCII. Index 70 falls in the second line at 70 - 68 = 2, where a space is
    // expected; replacing a character does not shift the ones after it.
    text[70] = static_cast<char>(0xE9);
    const auto cards = Header([&](TFitsWriterRecord* r) { FitsSetUserText(r, text.c_str()); });
    std::string first(68, 'a');
    first[3] = ' ';
    std::string second(68, 'a');
    second[2] = ' ';
    EXPECT_EQ(FindCard(cards, "USERTXT1").value, first);
    EXPECT_EQ(FindCard(cards, "USERTXT2").value, second);
    EXPECT_EQ(FindCard(cards, "USERTXT3").value, std::string(14, 'a'));
    EXPECT_EQ(FindCard(cards, "USERTXT4").value, "");

    // Four lines hold 4 * 68 = 272 characters, so the last 28 of these 300 are dropped. The
    // temporary string lives until FitsSetUserText returns, which is as long as its c_str()
    // pointer is needed there.
    const auto full =
        Header([](TFitsWriterRecord* r) { FitsSetUserText(r, std::string(300, 'b').c_str()); });
    EXPECT_EQ(FindCard(full, "USERTXT4").value, std::string(68, 'b'));
}

TEST_F(FitsHeaderKeywordsTest, PhotonCountingWritesNumaccAgain) {
    const auto counting = Header([](TFitsWriterRecord* r) {
        // Single Scan writes no NUMACC of its own, so the card found below comes from the photon
        // counting group and stands right after PCNTENLD.
        FitsSetAcquisitionMode(r, 1);
        FitsSetPhotonCountingEnabled(r, 1);
        FitsSetNumberAccumulations(r, 6);
    });
    EXPECT_EQ(CardNamesBetween(counting, "PCNTENLD", "PTNTHLD1"),
              (Names{"PCNTENLD", "NUMACC", "NSETHSLD"}));
    EXPECT_EQ(FindCard(counting, "NUMACC").value, "6");

    const auto kinetic = Header([](TFitsWriterRecord* r) {
        FitsSetAcquisitionMode(r, 3);
        FitsSetPhotonCountingEnabled(r, 1);
    });
    // Here the acquisition mode has already written NUMACC, so the second write must change that
    // card and not add another, and the photon counting group shows no NUMACC.
    EXPECT_EQ(OrvelTest::CountCards(kinetic, "NUMACC"), 1) << "updated where the mode put it";
    EXPECT_EQ(CardNamesBetween(kinetic, "PCNTENLD", "PTNTHLD1"), (Names{"PCNTENLD", "NSETHSLD"}));

    // Only the exact value 1 turns the extra card on; 2 and -1 are nonzero but count as off for
    // this purpose.
    for (const int32_t enabled : {0, 2, -1}) {
        const auto cards = Header([&](TFitsWriterRecord* r) {
            FitsSetAcquisitionMode(r, 1);
            FitsSetPhotonCountingEnabled(r, enabled);
        });
        EXPECT_EQ(OrvelTest::CountCards(cards, "NUMACC"), 0) << enabled;
    }
}

TEST_F(FitsHeaderKeywordsTest, CalibrationTextUsesAPointUnderADecimalCommaLocale) {
    // The locale is in force for the lifetime of this object, so it has to outlive both the
    // writing and the snprintf check at the end.
    const OrvelTest::ScopedDecimalCommaLocale comma;
    // Without such a locale the checks below would prove nothing, so the test is skipped, not
    // passed.
    if (!comma.Available()) {
        GTEST_SKIP() << "no decimal-comma locale can be built here";
    }
    const auto cards = Header([](TFitsWriterRecord* r) {
        // CALIB separates its coefficients with commas, so a decimal comma would make the list
        // ambiguous. 123456 is cut to five significant digits, 1.2346e+05, and 0.00001 takes the
        // exponent form 1e-05.
        const float coefficients[4] = {0.0f, 123456.0f, 0.00001f, 0.0f};
        FitsSetCalibrationCoefficients(r, coefficients);
        FitsSetExposureTime(r, 2.5f);
        FitsSetAcquisitionMode(r, 3);
        FitsSetKineticCycleTime(r, 1.25f);
    });
    EXPECT_EQ(FindCard(cards, "CALIB").value, "0,1.2346e+05,1e-05,0");
    EXPECT_EQ(FindCard(cards, "EXPOSURE").value, "2.5");
    EXPECT_EQ(FindCard(cards, "KCT").value, "1.25");
    char text[16];
    // Formats through the C library to show that the comma locale is still active after the header
    // was written: the writer must neither depend on it nor leave it changed.
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2,5") << "the program's locale is left as it was";
}

TEST_F(FitsHeaderKeywordsTest, CalibrationKeepsSevenDigitsForTheFirstCoefficientOnly) {
    const auto cards = Header([](TFitsWriterRecord* r) {
        // The first coefficient comes out as 1.234568. The others get five digits, as 123456 in
        // the locale test shows; the 2.5 here is too short to reveal the difference.
        const float coefficients[4] = {1.23456789f, 2.5f, 0.0f, 0.0f};
        FitsSetCalibrationCoefficients(r, coefficients);
    });
    EXPECT_EQ(FindCard(cards, "CALIB").value, "1.234568,2.5,0,0");
}

TEST_F(FitsHeaderKeywordsTest, DateCardsAreUtcAndTheFrameAddsItsMilliseconds) {
    // An empty callback leaves the start time and the milliseconds at 0, which gives the epoch,
    // with the three decimals still written in FRAME.
    const auto epoch = Header([](TFitsWriterRecord*) {});
    EXPECT_EQ(FindCard(epoch, "DATE").value, "1970-01-01T00:00:00");
    EXPECT_EQ(FindCard(epoch, "FRAME").value, "1970-01-01T00:00:00.000");

    const auto later = Header([](TFitsWriterRecord* r) {
        FitsSetStartTime(r, 1765540800);  // 2025-12-12 12:00:00 UTC
        // More than a second, so the addition has to carry: 12:00:00 plus 1500 ms is 12:00:01.500,
        // while DATE keeps the plain start time.
        r->FrameMilliseconds = 1500;
    });
    EXPECT_EQ(FindCard(later, "DATE").value, "2025-12-12T12:00:00");
    EXPECT_EQ(FindCard(later, "FRAME").value, "2025-12-12T12:00:01.500");
}

// The close pass finds every card of the creation pass and updates it where it stands.
TEST_F(FitsHeaderKeywordsTest, ClosePassUpdatesEveryCardInPlace) {
    const auto file = directory / "twice.fits";
    const OrvelTest::FitsTestRecord record;
    FillExample(record.get());
    // Replaces the Image mode of the example, so the random-track cards are part of the in-place
    // check as well.
    FitsSetReadMode(record.get(), 2);
    FitsAddTrack(record.get(), 1, TImageArea(1, 20, 512, 10));
    // Writes the header once with the values set so far; the two changes after it can reach the
    // file only through FitsClose.
    ASSERT_EQ(FitsOpen(record.get(), file.c_str(), TUSHORT), 0);
    // Two days in seconds, so DATE must move from 1970-01-02 to 1970-01-03.
    FitsSetStartTime(record.get(), 172800);
    FitsSetExposureTime(record.get(), 0.25f);
    ASSERT_EQ(FitsClose(record.get()), 0);

    const auto cards = OrvelTest::ReadFitsHeader(file);
    for (const FitsCard& card : cards) {
        // COMMENT may occur more than once in a header, so it is left out; any other name found
        // twice means a card was appended and not updated.
        if (card.name != "COMMENT") {
            EXPECT_EQ(OrvelTest::CountCards(cards, card.name), 1) << card.name;
        }
    }
    EXPECT_EQ(FindCard(cards, "EXPOSURE").value, "0.25");
    EXPECT_EQ(FindCard(cards, "DATE").value, "1970-01-03T00:00:00");
    // The tracks have to be cleared after the header is rewritten, not before; otherwise this text
    // would be emptied by the second pass.
    EXPECT_EQ(FindCard(cards, "RNDTRK_0").value, "10,20@") << "the close pass still had track 1";
    EXPECT_EQ(FindCard(cards, "NUMKIN").value, "1") << "the frames the file holds";
    // Closing drops the tracks, so a record used for another file must have them added again.
    EXPECT_TRUE(record->Tracks.empty());
}

}  // namespace

namespace {

// CFITSIO's extended name syntax ("!" to overwrite, "[...]" filters) is never applied: the name
// is the file's.
TEST(FitsFileCreationTest, NamesAreTakenLiterally) {
    const OrvelTest::TempDirectory directory;
    // In CFITSIO's extended syntax the parentheses in the last name would select a template file,
    // so that form is tried along with the two described above.
    for (const char* name : {"run[1].fits", "!run.fits", "run.fits(tpl)"}) {
        const OrvelTest::FitsTestRecord record;
        ASSERT_EQ(FitsOpen(record.get(), (directory / name).c_str(), TUSHORT), 0) << name;
        ASSERT_EQ(FitsClose(record.get()), 0) << name;
        // Looks for the name with its special characters; had the ! been taken as an instruction,
        // the file would be called run.fits.
        EXPECT_TRUE(std::filesystem::exists(directory / name)) << name;
    }
}

TEST(FitsFileCreationTest, AnOldFileOfTheNameIsReplacedAndAMissingFolderIsAFailure) {
    const OrvelTest::TempDirectory directory;
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk and the
    // file closed before FitsOpen replaces it.
    std::ofstream(directory / "old.fits") << "not a FITS file";
    const OrvelTest::FitsTestRecord record;
    ASSERT_EQ(FitsOpen(record.get(), (directory / "old.fits").c_str(), TUSHORT), 0);
    ASSERT_EQ(FitsClose(record.get()), 0);
    std::string report;
    EXPECT_TRUE(OrvelTest::FitsVerifyClean(directory / "old.fits", report)) << report;

    // Reuses the record that was just closed. A failed open returns a nonzero status and leaves
    // File null, so no stale handle from the earlier file remains.
    EXPECT_NE(FitsOpen(record.get(), (directory / "missing" / "a.fits").c_str(), TUSHORT), 0);
    EXPECT_EQ(record->File, nullptr);
    // Closing a record without an open file succeeds, so a caller may call FitsClose even when
    // FitsOpen failed.
    EXPECT_EQ(FitsClose(record.get()), 0);
}

}  // namespace
