// The FITS header keyword writer: one fixed sequence of keywords describing the acquisition,
// written from a writer record at file creation and again at close (updated in place then).
#include <fitsio.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "files/FitsKeyWriter.h"
#include "files/FitsWriter.h"
#include "util/SafeString.h"
#include "util/ScopedCLocale.h"

namespace {

// Turns a writer record into header keywords, group by group, in the order FitsWriteHeaderKeywords
// calls them. These groups share one TFitsKeyWriter, whose status becomes the result; gate,
// user-text and extra keywords use writers of their own and do not affect it. Mode and type codes
// become words through TextOf, so an unknown code still yields a keyword. The record is changed on
// the way: in read mode 2 the track texts, and the start and end columns when track 1 exists, are
// rebuilt from Tracks before they are written.
constexpr const char* kNotAvailable = "Not available";

// The text of `code` in a table indexed from `first`; "Not available" outside it.
template <std::size_t N>
const char* TextOf(const std::array<const char*, N>& table, int32_t code, int32_t first = 0) {
    // The subtraction is done in 64 bits so that no code can overflow it. With first 1, code 1
    // reads entry 0 and code 0 gives index -1, hence the fallback; null entries are gaps in the
    // numbering and fall back too.
    const int64_t index = int64_t{code} - first;
    if (index < 0 || index >= static_cast<int64_t>(N) || table[index] == nullptr) {
        return kNotAvailable;
    }
    return table[static_cast<std::size_t>(index)];
}

// Indexed by AcquisitionMode. Modes 3 and 5 share a text, as do 6 and 7, so ACQMODE alone does not
// tell a reader the mode number.
constexpr std::array<const char*, 8> kAcquisitionModeTexts{
    "Real Time",     "Single Scan", "Accumulate",     "Kinetics",
    "Fast Kinetics", "Kinetics",    "Frame Transfer", "Frame Transfer"};

// Indexed by ReadMode; the positions must stay in step with the cases in WriteReadoutGeometry and
// ComputeFrameAxes.
constexpr std::array<const char*, 5> kReadModeTexts{
    "Full Vertical Binning", "Multi-Track", "Multi-Track (User defined)", "Single Track", "Image"};

// Looked up with first 1, so DataType 1 is Counts and 19 is Formula. The four nulls hold the
// places of codes 15 to 18; without them Formula would move to 15.
constexpr std::array<const char*, 19> kDataTypeTexts{"Counts",
                                                     "Counts Bg corrected",
                                                     "%Absorptance",
                                                     "%Reflectance",
                                                     "%Transmittance",
                                                     "Optical Density",
                                                     "Absorption Coefficient",
                                                     "Attenuation",
                                                     "Data*Ref",
                                                     "Log10",
                                                     "Irradiance",
                                                     "Irr_cal",
                                                     "Radiance",
                                                     "RadCal",
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     "Formula"};

constexpr std::array<const char*, 7> kCalibrationTypeTexts{
    "User type", "Pixel number", "Wavelength", "Raman shift", "Position", "Time", "Sample"};

// Modes 0, 1 and 6 have a text; 2 to 5 and values outside the table give the fallback.
const char* TriggerModeText(int32_t mode) {
    static constexpr std::array<const char*, 7> kTexts{
        "Internal", "External", nullptr, nullptr, nullptr, nullptr, "External Start"};
    return TextOf(kTexts, mode);
}

// FrameAxisLength takes the frame axis from NumberKinetics for the same four modes. The two lists
// must agree, or NUMKIN and the axis differ in a newly created file.
bool IsKineticSeries(int32_t mode) {
    return mode == 3 || mode == 5 || mode == 6 || mode == 7;
}

constexpr int32_t kAccumulate = 2;
constexpr int32_t kFastKinetics = 4;
constexpr int32_t kInternalTrigger = 0;
constexpr int32_t kRealTime = 0;
constexpr int32_t kGatedSystem = 5;
// The longest string value that fits on one 80-column FITS card beside the name, the equals sign
// and the quotes.
constexpr std::size_t kPieceLimit = 68;

// ACQMODE is written for every mode; what follows depends on the mode, and single scan (1) or an
// unknown mode adds nothing more.
void WriteAcquisitionModeGroup(const TFitsWriterRecord& r, TFitsKeyWriter& keys) {
    const char* const modeText = TextOf(kAcquisitionModeTexts, r.AcquisitionMode);
    keys.Text("ACQMODE", modeText, "Acquisition mode");
    const bool internal = r.TriggerMode == kInternalTrigger;
    if (r.AcquisitionMode == kRealTime) {
        // The only value at hand is the mode text; kept as files carry it.
        keys.Text("DELAY", modeText, "Delay");
    } else if (r.AcquisitionMode == kAccumulate) {
        if (internal) {
            keys.Float("ACT", r.AccumulateCycleTime, "Integration cycle time");
        }
        keys.Integer("NUMACC", r.NumberAccumulations, "Number of integrations");
    } else if (IsKineticSeries(r.AcquisitionMode)) {
        if (internal) {
            keys.Float("ACT", r.AccumulateCycleTime, "Integration cycle time");
            keys.Float("KCT", r.KineticCycleTime, "Kinetic cycle time");
        }
        keys.Integer("NUMACC", r.NumberAccumulations, "Number of integrations");
        // This is the planned count. FitsCloseFile writes the header first and then NUMKIN again
        // from FramesWritten, so that order must hold for the real count to remain.
        keys.Long("NUMKIN", r.NumberKinetics, "Series length");
    } else if (r.AcquisitionMode == kFastKinetics) {
        keys.Integer("FKHEIGHT", r.FastKineticsHeight, "Fast Kinetics Height");
        keys.Long("FKLENGTH", r.FastKineticsLength, "Fast Kinetics series length");
    }
}

// The user-defined tracks as "bottom,top@" pieces, whole pieces of at most 68 characters per
// text; tracks beyond the tenth text are left out. Only tracks the map holds are read; without
// track 1 the start and end columns keep what they held.
void BuildRandomTrackTexts(TFitsWriterRecord& r) {
    std::size_t text = 0;
    std::size_t length = 0;
    for (const auto& [number, area] : r.Tracks) {
        std::array<char, 32> piece{};
        // Two numbers of up to 11 characters, the comma and the @ make 24 at most, so a piece is
        // never cut.
        const int pieceLength =
            SafeSprintf(piece.data(), piece.size(), "%i,%i@", area.bottom, area.top);
        if (pieceLength <= 0) {
            continue;
        }
        // The length counts the current text with this piece added. Pieces of 5 characters such as
        // 1,10@ fill a text at 13 (65 characters); the 14th would make 70, so it opens the next
        // text and the length restarts at 5.
        length += static_cast<std::size_t>(pieceLength);
        if (length > kPieceLimit) {
            ++text;
            length = static_cast<std::size_t>(pieceLength);
        }
        if (text >= r.RandomTrackTexts.size()) {
            break;
        }
        // This appends, so the texts must be empty on entry; FitsWriteHeaderKeywords clears them.
        SafeStrCat(r.RandomTrackTexts[text].data(), r.RandomTrackTexts[text].size(), piece.data());
    }
    const auto first = r.Tracks.find(1);
    if (first != r.Tracks.end()) {
        r.RandomTrackStart = first->second.left;
        r.RandomTrackEnd = first->second.right;
    }
}

// The order is left, right, top, bottom. The buffer is overwritten, so a caller must write out one
// area before formatting the next.
void FormatArea(std::array<char, 256>& text, const TImageArea& area) {
    SafeSprintf(text.data(), text.size(), "%d, %d, %d, %d", area.left, area.right, area.top,
                area.bottom);
}

void WriteReadoutGeometry(const TFitsWriterRecord& r, TFitsKeyWriter& keys) {
    std::array<char, 256> text{};
    switch (r.ReadMode) {
        case 0:
        case 4:
            keys.Integer("HBIN", r.HorizontalBinning, "Horizontal binning");
            keys.Integer("VBIN", r.VerticalBinning, "Vertical binning");
            FormatArea(text, r.SubImageArea);
            keys.Text("SUBRECT", text.data(), "Subimage format");
            break;
        case 1:
            keys.Integer("NTRACKS", r.NumberTracks, "Number of tracks");
            keys.Integer("HBIN", r.HorizontalBinning, "Horizontal binning");
            keys.Integer("VBIN", r.VerticalBinning, "Vertical binning");
            keys.Integer("ROWOFFST", r.RowOffset, "Row offset");
            FormatArea(text, r.SubImageArea);
            keys.Text("SUBRECT", text.data(), "Subimage format");
            break;
        case 2:
            keys.Integer("NTRACKS", r.NumberTracks, "Number of tracks");
            keys.Integer("HBIN", r.HorizontalBinning, "Horizontal binning");
            keys.Integer("RNDTRK_S", r.RandomTrackStart, "Number of tracks");
            keys.Integer("RNDTRK_E", r.RandomTrackEnd, "Number of tracks");
            // Unused slots go out as empty texts, so the set of names, numbered from 0, does not
            // depend on how many tracks there are.
            for (std::size_t n = 0; n < r.RandomTrackTexts.size(); ++n) {
                std::array<char, 16> name{};
                SafeSprintf(name.data(), name.size(), "RNDTRK_%zu", n);
                keys.Text(name.data(), r.RandomTrackTexts[n].data(), "Random Track Positions");
            }
            break;
        case 3:
            keys.Integer("VBIN", r.VerticalBinning, "Vertical binning");
            keys.Integer("CENTRROW", r.CentreRow, "Center row");
            break;
        default:
            break;
    }
}

void WriteReadoutGroup(TFitsWriterRecord& r, TFitsKeyWriter& keys) {
    // Must run before WriteReadoutGeometry, which writes the texts and columns built here. It
    // needs Tracks filled; FitsCloseFile clears them only after its header write.
    if (r.ReadMode == 2) {
        BuildRandomTrackTexts(r);
    }
    keys.Text("READMODE", TextOf(kReadModeTexts, r.ReadMode), "Readout mode");
    std::array<char, 256> text{};
    FormatArea(text, r.ImageArea);
    keys.Text("IMGRECT", text.data(), "Image format");
    WriteReadoutGeometry(r, keys);
    keys.Text("DATATYPE", TextOf(kDataTypeTexts, r.DataType, 1), "Data type");
    keys.Text("XTYPE", TextOf(kCalibrationTypeTexts, r.CalibrationType), "Calibration type");
    keys.Integer("XUNIT", r.CalibrationUnits, "Calibration units");
    keys.Float("RAYWAVE", r.RayleighWavelength, "Rayleigh Wavelength");
    keys.Integer("CALBWVNM", r.WaveCalibration, "Wave calibration");
}

// Coefficient 1 with 7 significant digits, the others with 5, joined by commas (the thread runs
// in the "C" locale, so the decimal mark is a point).
void FormatCalibration(std::array<char, 256>& text, const std::array<float, 4>& c) {
    // Coefficients 200.5, 0.25, 0 and 0 give 200.5,0.25,0,0, since the g format drops trailing
    // zeros.
    SafeSprintf(text.data(), text.size(), "%.7g,%.5g,%.5g,%.5g", static_cast<double>(c[0]),
                static_cast<double>(c[1]), static_cast<double>(c[2]), static_cast<double>(c[3]));
}

// Picoseconds from a float: the fraction dropped, below 1 (and NaN) 0, past the range the largest.
uint64_t WholePicoseconds(float value) {
    // The test is negated so that NaN, which fails the comparison, also ends here.
    if (!(value >= 1.0f)) {
        return 0;
    }
    // As a float this constant rounds to 2 to the power 64, one past the uint64_t range.
    // Converting a value that large would be undefined behaviour; the next smaller float still
    // fits.
    if (value >= 18446744073709551615.0f) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(value);
}

// The digits go out as a string value, which keeps all 64 bits exact; the largest value has 20
// digits and fits the buffer.
void WritePicoseconds(TFitsKeyWriter& keys, const char* key, uint64_t value, const char* comment) {
    std::array<char, 32> text{};
    SafeSprintf(text.data(), text.size(), "%" PRIu64, value);
    keys.Text(key, text.data(), comment);
}

bool Contains(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

// The amplifier name for heads whose model the rule knows; null when OUTPTAMP is not written.
const char* OutputAmplifierName(const TFitsWriterRecord& r) {
    const char* const model = r.HeadModel.data();
    // The length test comes first so that a short model name is not judged by characters past its
    // end.
    const bool thirdIs8 = std::strlen(model) >= 3 && model[2] == '8';
    const bool thirdIs9 = std::strlen(model) >= 3 && model[2] == '9';
    const bool zr41 = Contains(model, "ZR41");
    if (!thirdIs8 && !thirdIs9 && !zr41) {
        return nullptr;
    }
    // These numbers count anywhere in the name, whereas 8 or 9 counts only as the third character.
    // They do not qualify a model by themselves: one with 786 but without ZR41 or a third 8 or 9
    // has already returned null.
    const bool highCapacityModel =
        zr41 || Contains(model, "786") || Contains(model, "784") || Contains(model, "783");
    if (r.OutputAmplifier == 0) {
        // This test comes before the high-capacity choice: a model with 8 in third place and 783
        // further on is Electron Multiplying for amplifier 0, yet High Capacity for amplifier 1.
        if (thirdIs8 || Contains(model, "761") || Contains(model, "762")) {
            return "Electron Multiplying";
        }
        return highCapacityModel ? "High Sensitivity" : "Conventional";
    }
    if (r.OutputAmplifier == 1) {
        return highCapacityModel ? "High Capacity" : "Conventional";
    }
    // A known model with an amplifier other than 0 or 1 still gets the keyword, unlike an unknown
    // model.
    return kNotAvailable;
}

void WriteCameraSettingsGroup(const TFitsWriterRecord& r, TFitsKeyWriter& keys) {
    std::array<char, 256> text{};
    keys.Text("TRIGGER", TriggerModeText(r.TriggerMode), "Trigger mode");
    FormatCalibration(text, r.CalibrationCoefficients);
    keys.Text("CALIB", text.data(), "Calibration");
    const auto& v = r.SoftwareVersion;
    SafeSprintf(text.data(), text.size(), "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    keys.Text("DLLVER", text.data(), "Software Version");
    keys.Float("EXPOSURE", r.ExposureTime, "Total Exposure Time");
    keys.Float("TEMP", r.Temperature, "Temperature");
    keys.Float("READTIME", r.PixelReadoutTime, "Pixel readout time");
    keys.Integer("OPERATN", r.SystemType, "Type of system");
    // These values come from the record's own float fields. When DDGRecord is valid,
    // FitsWriteGateKeywords later writes GATEWID and GATEDLY again from that record, so the order
    // of the groups decides which value comes last.
    if (r.SystemType == kGatedSystem) {
        WritePicoseconds(keys, "GATEWID", WholePicoseconds(r.GateWidth), "Gate Width (pS)");
        WritePicoseconds(keys, "GATEDLY", WholePicoseconds(r.GateDelay), "Gate Delay (pS)");
        WritePicoseconds(keys, "GATESTP", WholePicoseconds(r.GateStep), "Gate Step (pS)");
    }
    keys.Integer("GAIN", r.Gain, "Gain");
    keys.Integer("EMTRUMLT", r.TrueMultGain, "EM TrueMult");
    keys.Integer("VCLKAMP", r.VerticalClockAmplitude, "Vertical Clock Amplitude");
    keys.Float("VSHIFT", r.VerticalShiftSpeed, "Vertical Shift Speed");
    if (const char* amplifier = OutputAmplifierName(r)) {
        keys.Text("OUTPTAMP", amplifier, "Output Amplifier");
    }
    keys.Float("PREAMP", r.PreAmpGain, "Pre Amplifier Gain");
    keys.Integer("SERNO", r.SerialNumber, "Serial Number");
    keys.Float("UNSTTEMP", r.UnstabilisedTemperature, "Unstabilized Temperature");
}

void WriteProcessingGroup(const TFitsWriterRecord& r, TFitsKeyWriter& keys) {
    keys.Logical("BLCLAMP", r.BaselineClamp, "Baseline Clamp");
    keys.Integer("PRECAN", r.Prescans, "Prescans");
    keys.Integer("FLIPX", r.FlipX, "Horizontally Flipped");
    keys.Integer("FLIPY", r.FlipY, "Vertically Flipped");
    keys.Integer("CNTCVTMD", r.CountConvertMode, "Count Convert Mode");
    keys.Integer("CNTCVT", r.CountConvert, "Count Convert");
    keys.Float("DTNWLGTH", r.DetectionWavelength, "Detection Wavelength");
    keys.Float("SNTVTY", r.Sensitivity, "Sensitivity");
    keys.Integer("SPSNFLTR", r.SpuriousNoiseFilterMode, "Spurious Noise Filter Mode");
    keys.Float("THRSHLD", r.Threshold, "Threshold");
    keys.Integer("PCNTENLD", r.PhotonCountingEnabled, "Photon Counting Enabled");
    // Same keyword and field as in WriteAcquisitionModeGroup. In a mode that writes no NUMACC
    // there, such as single scan, this is where it comes from.
    if (r.PhotonCountingEnabled == 1) {
        keys.Integer("NUMACC", r.NumberAccumulations, "Number of integrations");
    }
    keys.Integer("NSETHSLD", r.NumberPhotonCountingThresholds,
                 "Number of Photon Counting Thresholds");
    keys.Float("PTNTHLD1", r.PhotonCountingThresholds[0], "Photon Counting Threshold 1");
    keys.Float("PTNTHLD2", r.PhotonCountingThresholds[1], "Photon Counting Threshold 2");
    keys.Float("PTNTHLD3", r.PhotonCountingThresholds[2], "Photon Counting Threshold 3");
    keys.Float("PTNTHLD4", r.PhotonCountingThresholds[3], "Photon Counting Threshold 4");
    keys.Integer("AVGFTRMD", r.AveragingFilterMode, "Averaging Filter Mode");
    keys.Integer("AVGFCTR", r.AveragingFactor, "Averaging factor");
    keys.Integer("FRMCNT", r.FrameCount, "Frame Count");
    keys.Integer("PORTMODE", r.PortReadoutMode, "Port Readout Mode");
    keys.Integer("LSHEIGHT", r.ExposureWindowHeight, "Exposure Window Height");
    keys.Float("LSSPEED", r.LineScanSpeed, "Line Scan Speed");
    keys.Integer("LSALTDIR", r.AlternatingReadoutDirection, "Alternating Readout Direction");
    keys.Integer("LSCTRL", r.ScanSpeedControl, "Scan Speed Control");
    keys.Integer("LSDIR", r.ReadoutDirection, "Readout Direction");
    keys.Integer("FKSMODE", r.FastKineticsStorageMode, "Fast Kinetics Storage Mode");
    keys.Integer("FKTMODE", r.FastKineticsTimeScanMode, "Fast Kinetics Time Scan Mode");
}

// "YYYY-MM-DDThh:mm:ss" in UTC.
std::array<char, 25> FormatUtc(int64_t seconds) {
    std::array<char, 25> text{};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm broken{};
    // gmtime_r fills the caller's own structure, so threads do not share a result. If the year
    // cannot be represented or nothing is formatted, the epoch stands in and the cards still carry
    // a well-formed date.
    if (gmtime_r(&time, &broken) == nullptr ||
        std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &broken) == 0) {
        SafeStrCpy(text.data(), text.size(), "1970-01-01T00:00:00");
    }
    return text;
}

// These are complete cards, not pairs of key and value: the name padded to eight columns, the
// equals sign, then the quoted text and comment. The buffer holds the 80 characters of a card and
// a terminator.
void WriteDateCards(const TFitsWriterRecord& r, TFitsKeyWriter& keys) {
    std::array<char, 81> card{};
    SafeSprintf(card.data(), card.size(),
                "DATE    = '%s' / file creation date (YYYY-MM-DDThh:mm:ss)",
                FormatUtc(r.StartTime).data());
    keys.Card("DATE", card.data());
    // Whole seconds of the offset move into the time and the rest becomes the fraction: start
    // 1000000 with 2345 milliseconds gives 1970-01-12T13:46:42.345.
    const int64_t frameSeconds = int64_t{r.StartTime} + r.FrameMilliseconds / 1000;
    SafeSprintf(card.data(), card.size(), "FRAME   = '%s.%03u' / Start of Frame Exposure",
                FormatUtc(frameSeconds).data(), r.FrameMilliseconds % 1000);
    keys.Card("FRAME   ", card.data());
}

// Several names here, such as PREAMPGAINTEXT, exceed the eight characters of a standard FITS
// keyword. CFITSIO stores such names by its HIERARCH convention, which a reader of the file must
// support to find them.
void WriteCameraFeatureGroup(const TFitsWriterRecord& r, TFitsKeyWriter& keys) {
    keys.Integer("ESHTMODE", r.ElectronicShutteringMode, "Electronic Shuttering Mode");
    keys.Text("PREAMPGAINTEXT", r.PreAmpGainText.data(), "Pre-Amplifier Gain");
    keys.Text("SPECTROGRAPHSERIAL", r.SpectrographSerial.data(), "Spectrograph Serial");
    keys.Integer("CALVORISACTIVE", r.CalvorActive, "Spectrograph is active");
    keys.Text("SPECTROGRAPHNAME", r.SpectrographName.data(), "Spectrograph name");
    keys.Integer("SPECTROGRAPHISACTIVE", r.SpectrographActive, "Spectrograph is active");
    // The whole field is written, while FitsWriteIrigTable looks at its lowest bit alone to decide
    // on the table.
    keys.Integer("IRIGDATAAVAILABLE", r.IrigDataAvailable, "IRIG Availability");
    keys.Text("IRIGDATA", r.IrigData.data(), "IRIG Timestamp");
    keys.Integer("PIVENABLE", r.PivEnabled, "PIV Mode Status");
    keys.Integer("EXTENDEDDYNAMICRANGE", r.ExtendedDynamicRange,
                 "Extended Dynamic Range Mode Status");
    keys.Integer("MILLISECONDS", r.MillisecondCount, "Millisecond Count Status");
    keys.Integer("DIRECTIRISPRESENT", r.DirectIrisPresent, "Direct Iris Present");
    keys.Integer("DIRECTIRISPOS", r.DirectIrisPosition, "Direct Iris Position");
    keys.Integer("SIDEIRISPRESENT", r.SideIrisPresent, "Side Iris Present");
    keys.Integer("SIDEIRISPOS", r.SideIrisPosition, "Side Iris Position");
    keys.Text("SERIALNUMBER", r.CameraSerialNumber.data(), "Camera Serial Number");
}

}  // namespace

// FitsCreateFile and FitsCloseFile hold the record's lock when they call this; it takes none
// itself, although it changes the record.
int32_t FitsWriteHeaderKeywords(TFitsWriterRecord* record, fitsfile* file) {
    // Must live to the end of the function, because the number formatting in the groups below
    // relies on the decimal point.
    const TScopedCLocale cLocale;
    TFitsWriterRecord& r = *record;
    // Without this the run at close would append the tracks again after those left from creation.
    for (auto& text : r.RandomTrackTexts) {
        text.fill('\0');
    }
    TFitsKeyWriter keys(file);
    keys.Text("HEAD", r.HeadModel.data(), "Head model");
    WriteAcquisitionModeGroup(r, keys);
    WriteReadoutGroup(r, keys);
    WriteCameraSettingsGroup(r, keys);
    WriteProcessingGroup(r, keys);
    if (r.DDGRecord.miValid != 0) {
        FitsWriteGateKeywords(record, file);
    }
    FitsWriteUserText(record, file);
    WriteDateCards(r, keys);
    // The list and its switch belong to the process, not to the record, so the same entries go
    // into each header written while the switch is on.
    if (FitsGetExtraKeywordsEnabled() != 0) {
        FitsWriteExtraKeywords(file);
    }
    WriteCameraFeatureGroup(r, keys);
    return keys.Status();
}
