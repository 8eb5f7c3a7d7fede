// Settings derivation, first steps: the maker check, the head's identity (serial number, head
// class, model text, sensor kind), the options that hang on product, sensor code and board
// revision, and the plain copies of geometry, electronics and intensifier values.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "files/CalibImageData.h"
#include "head/HeadData.h"
#include "head/HeadSetup.h"
#include "head/SettingsDerivation.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "settings/SensorCodes.h"
#include "util/ResourceArchive.h"
#include "util/SafeString.h"

using SettingsDerivationText::Contains;
using SettingsDerivationText::CopyText;
using SettingsDerivationText::TextOf;

namespace {

// Fills the acquisition record mAcqData from the head's stored record mHead, with a few values
// passed to mSetup and board registers read through mController. The model text in szHead is the
// hinge: BuildModelText writes it, and the shutter, product and temperature steps search it for
// sensor codes or letters, so it has to be built before they run. The geometry copied here is in
// turn what the vertical speed and image area steps work from. Most steps overwrite their fields
// outright, but some product flags are set in one branch only and otherwise keep their earlier
// value.
constexpr std::string_view kMaker = "Orvel";

constexpr int32_t kOrdinaryHeadClass = 4;
constexpr int32_t kModelDigit2HeadClass = 2;
constexpr int32_t kIntensifiedHeadClass = 5;

// Model codes that stand for the head model number of InGaAs heads: pixel width other than
// 25 µm; 25 µm and 512 columns; 25 µm and any other width.
constexpr std::array<std::string_view, 3> kInGaAsModelCodes{"10", "11", "12"};
constexpr float kInGaAsLargePixel = 25.0f;
constexpr int32_t kInGaAsNarrowFormat = 512;

// The board whose registers 0 and 255 hold its version and revision.
constexpr uint8_t kVersionRegister = 0;
constexpr uint8_t kRevisionRegister = 255;

// Sensor codes with an internal shutter, and the first headboard letter from which old head
// structures (below version 24) drive it; tested in this order, the first contained code decides.
struct ShutterBoardRule {
    std::string_view sensorCode;
    char firstBoard;
};
// A head whose text contains "713" needs a headboard letter of D or later. Reordering matters only
// for a text that contains two of the codes.
constexpr std::array<ShutterBoardRule, 4> kShutterBoardRules{
    {{"713", 'D'}, {"736", 'S'}, {"724", 'B'}, {"795", 'B'}}};
// Used from structure version 24 on, where no headboard letter is tested. "736" is in the older
// table only.
constexpr std::array<std::string_view, 3> kShutterSensorCodes{"713", "795", "724"};
constexpr int32_t kFirstSystemConfigVersion = 24;
constexpr std::size_t kHeadboardCharacters = 5;
constexpr std::size_t kSystemConfigCharacters = 2;

constexpr int32_t kFirstNewFirmwareVersion = 15;
constexpr uint8_t kNewFirmwareBoard = 20;

constexpr int32_t kVerticalClockVoltages = 5;
constexpr int32_t kVerticalClockVoltageStep = 25;
constexpr int32_t kUSBQuellVerticalClockVoltages = 3;
constexpr int32_t kUSBQuellVerticalClockVoltageStep = -50;

// Room for the USB Quell suffix "-<diameter><gate letter>-<option>" and its terminator.
constexpr std::size_t kTubeSuffixSize = 9;

// A plain range test also works for negative char values, for which std::isdigit is undefined.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number after the text's leading non-digits, stopping at the first non-digit; 0
// without digits. Saturates instead of overflowing.
int32_t LeadingNumber(std::string_view text) {
    // Everything before the first digit is skipped, a minus sign included: "SN-00123/7" gives 123.
    // Without digits the search ends at text.end(), the loop does not run and the result is 0.
    const auto first = std::ranges::find_if(text, IsDigit);
    int64_t number = 0;
    for (auto it = first; it != text.end() && IsDigit(*it); ++it) {
        // The 64-bit product cannot overflow, because number is at most 2147483647 before each
        // multiplication. Once the cap is reached, further digits leave it there, so the final
        // cast always fits.
        number = std::min<int64_t>(number * 10 + (*it - '0'), std::numeric_limits<int32_t>::max());
    }
    return static_cast<int32_t>(number);
}

}  // namespace

bool TSettingsDerivation::MakerIsOrvel() {
    // The comparison is exact, upper and lower case included.
    return TextOf(mHead.Manufacturer) == kMaker;
}

void TSettingsDerivation::PassCameraSerialNumber() {
    // This number comes from the digits in the version text. CopyElectronics fills mSerialNumber
    // from the separate field nSerialNumber, so the two need not agree.
    mSetup.SetCameraSerialNumber(LeadingNumber(TextOf(mHead.InstrumentVersionInfo)));
}

void TSettingsDerivation::DeriveHeadClass() {
    const std::string_view prefix = TextOf(mHead.HeadModelPrefix);
    // Only the third character of the prefix counts, and the size test keeps the index in range.
    // "QH5" gives 5 and, with its "QH", class 5; "QK2" gives class 2 because that digit is tested
    // first; "QH4" or a two-character prefix stays at class 4.
    const int32_t digit = prefix.size() > 2 && IsDigit(prefix[2]) ? prefix[2] - '0' : 0;
    int32_t headClass = kOrdinaryHeadClass;
    if (digit == 2) {
        headClass = kModelDigit2HeadClass;
    } else if ((digit == 3 || digit == 5 || digit == 7) &&
               (Contains(prefix, "QH") || Contains(prefix, "QK"))) {
        headClass = kIntensifiedHeadClass;
    }
    // The head's class is the system's operation type: it replaces what detector.ini said, and
    // the capability record, the timing clock and the delay generator's choice follow it.
    mAcqData.SystemOperation = headClass;
}

// The master file name is lower-cased in the head record itself, and the master pattern path is
// built from it (pattern look-ups ignore case, so the file is still found).
void TSettingsDerivation::BuildModelText() {
    std::string number(TextOf(mHead.HeadModelNumber));
    // The lower-cased text is built in a string of its own, so the copy never reads the buffer it
    // is writing.
    SafeStrCpy(mHead.HellMaster,
               SettingsDerivationText::LowerCased(TextOf(mHead.HellMaster)).c_str());
    // The lower-case search word relies on the copy above; a name stored as "InGaAs" matches
    // through it.
    const bool inGaAs = Contains(TextOf(mHead.HellMaster), "ingaas");
    mAcqData.mbInGaAsSensor = inGaAs ? 1 : 0;
    if (inGaAs) {
        // 25 is exact in float, so only a stored 25.0 passes. A 25 µm head with 512 columns gets
        // "11", with 1024 columns "12", and a 50 µm head gets "10" whatever its width. The code
        // replaces the head's own model number in the text.
        if (mHead.Pixel[0] != kInGaAsLargePixel) {
            number = kInGaAsModelCodes[0];
        } else if (mHead.Format[0] == kInGaAsNarrowFormat) {
            number = kInGaAsModelCodes[1];
        } else {
            number = kInGaAsModelCodes[2];
        }
    }
    // Only the number is upper-cased; prefix and suffix keep the case the head stores.
    number = SettingsDerivationText::UpperCased(number);
    // Writing from the start of szHead discards any earlier text, so the suffixes appended below
    // do not pile up on a second pass. The precision bounds the read of the prefix, which
    // therefore needs no terminator.
    SafeSprintf(mAcqData.szHead, sizeof(mAcqData.szHead), "%.*s%s",
                static_cast<int>(TextOf(mHead.HeadModelPrefix).size()), mHead.HeadModelPrefix,
                number.c_str());

    if (HeadProducts::IsUSBQuell(mProductId)) {
        const TUSBQuellDDGSettings& tube = mHead.USBQuellDDGSettings;
        const std::string_view option = TextOf(tube.mTubeOptionText);
        char suffix[kTubeSuffixSize] = {};
        // Diameter 18, gate value 70 (the character 'F') and option "03" give "-18F-03". With a
        // two-digit diameter the buffer has room for three option characters; a longer option
        // needs a larger kTubeSuffixSize.
        SafeSprintf(suffix, sizeof(suffix), "-%u%c-%.*s", static_cast<unsigned>(tube.mTubeDiameter),
                    static_cast<char>(tube.mGateWidth), static_cast<int>(option.size()),
                    option.data());
        SafeStrCat(mAcqData.szHead, suffix);
        // USB Quell heads take the tube suffix in place of the model suffix, never both.
        return;
    }
    const std::string_view modelSuffix = TextOf(mHead.HeadModelSuffix);
    // A suffix of one character is dropped: "BV" appends "_BV", while "B" appends nothing.
    if (modelSuffix.size() >= 2) {
        SafeStrCat(mAcqData.szHead, "_");
        SafeStrCat(mAcqData.szHead, std::string(modelSuffix).c_str());
    }
}

void TSettingsDerivation::DeriveShutterAndBoardOptions() {
    // The starting zeros matter if a read leaves its output untouched: version 0 fails the "285"
    // test below.
    uint8_t boardVersion = 0;
    uint8_t boardRevision = 0;
    mController.I2CRead(IHeadController::kFrontEndDevice, kVersionRegister, boardVersion);
    mController.I2CRead(IHeadController::kFrontEndDevice, kRevisionRegister, boardRevision);

    // The sensor codes are searched in the finished model text, so BuildModelText must have run.
    const std::string_view head = TextOf(mAcqData.szHead);
    bool internalShutter = false;
    mAcqData.miInternalShutter = mHead.InternalShutter;
    mAcqData.miInternalFan = mHead.InternalFan;
    mAcqData.miFortify = mHead.Fortify;
    // Only the value 1 counts as fitted, although the record keeps whatever number the head
    // stores.
    const bool shutterFitted = mAcqData.miInternalShutter == 1;
    // Board 1.5 fails, 1.6 and 2.0 pass. This rule holds for every structure version, and the
    // branches below can only set the flag, not clear it.
    if (shutterFitted && Contains(head, "285") &&
        (boardVersion > 1 || (boardVersion == 1 && boardRevision >= 6))) {
        internalShutter = true;
    }

    mAcqData.miEPROMVersion = mHead.EPROMVersion;
    // The head structure version is also the head's feature level: it decides whether the
    // pre-amp gain tables are checked and which EM gain modes the head takes.
    mAcqData.mHeadFeatureLevel = mHead.EPROMVersion;
    mAcqData.mbKolm = HeadProducts::IsKolm(mProductId);

    // Each branch fills one text field, mHeadboard or mSystemConfig, and leaves the other as it
    // was.
    if (mHead.EPROMVersion < kFirstSystemConfigVersion) {
        CopyText(mAcqData.mHeadboard, TextOf(mHead.Headboard).substr(0, kHeadboardCharacters));
        if (shutterFitted) {
            const auto rule = std::ranges::find_if(
                kShutterBoardRules, [head](const auto& r) { return Contains(head, r.sensorCode); });
            // Only the first headboard character is compared, by character code: for "713", 'C'
            // fails and 'D' or 'E' passes. An empty headboard starts with the terminator and
            // fails.
            if (rule != kShutterBoardRules.end() && mHead.Headboard[0] >= rule->firstBoard) {
                internalShutter = true;
            }
        }
    } else {
        CopyText(mAcqData.mSystemConfig,
                 TextOf(mHead.SystemConfig).substr(0, kSystemConfigCharacters));
        if (shutterFitted && std::ranges::any_of(kShutterSensorCodes, [head](std::string_view c) {
                return Contains(head, c);
            })) {
            internalShutter = true;
        }
    }
    mAcqData.mbInternalMechanicalShutter = internalShutter ? 1 : 0;
}

void TSettingsDerivation::DeriveProductOptions() {
    // The value 1 stands for product IDs of 0 or below and for Tirel and Pemrin heads; the other
    // cases below replace it.
    mAcqData.miFrameTransferChip = 1;
    if (mProductId > 0) {
        mAcqData.mbRegisterOverride = 0;
        if (HeadProducts::IsUSBPlatformProduct(mProductId)) {
            mAcqData.mbUSBPlatformProduct = true;
            // The sensor code is taken from the model text and must be in place before the EM test
            // on the next line reads it.
            CopySensorCode(mAcqData.mSensorName, TextOf(mAcqData.szHead));
            const bool emSensor = IsEMSensorCodeForHeadFlag(TextOf(mAcqData.mSensorName));
            // Both conditions are needed: an EM sensor without storage rows gives 0, and so does a
            // sensor with storage rows that is not an EM one.
            mAcqData.miFrameTransferChip = mHead.FTStorageRows > 0 && emSensor ? 1 : 0;
        } else if (HeadProducts::IsTirelOrPemrin(mProductId)) {
            mAcqData.mbApplyChannelRegisters = false;
        } else {
            mAcqData.miFrameTransferChip = 0;
        }
    }
    // This comes last so that it overrides every branch above. It tests the head's own model
    // number, not szHead, and applies whatever the product ID.
    if (OrvelPlatform::EqualIgnoringAsciiCase(TextOf(mHead.HeadModelNumber), "4240")) {
        mAcqData.miFrameTransferChip = 0;
    }
}

void TSettingsDerivation::DeriveNewHeadFirmwareFlag() {
    uint8_t boardVersion = 0;
    uint8_t boardRevision = 0;
    mController.ReadFrontEndRegisters(boardVersion, boardRevision);
    // Board 20.0 is not new, while 20.1 and 21.0 are. The flag also needs head structure version
    // 15 or later, and it is written as 0 when either test fails.
    const bool newBoard = (boardVersion == kNewFirmwareBoard && boardRevision >= 1) ||
                          boardVersion > kNewFirmwareBoard;
    mAcqData.SetNewHeadFirmwareFlag(newBoard && mHead.EPROMVersion >= kFirstNewFirmwareVersion ? 1
                                                                                               : 0);
}

void TSettingsDerivation::DeriveVerticalClockVoltages() {
    const bool usbQuell = HeadProducts::IsUSBQuell(mProductId);
    mAcqData.miMaxNumberVerticalClockVoltages =
        usbQuell ? kUSBQuellVerticalClockVoltages : kVerticalClockVoltages;
    // The step is signed: USB Quell heads have 3 settings at -50 each, other heads 5 at +25. Code
    // that uses the step must allow for both directions.
    mAcqData.miVerticalClockVoltageStep =
        usbQuell ? kUSBQuellVerticalClockVoltageStep : kVerticalClockVoltageStep;
    mAcqData.miNumberVSAmplitudes = mAcqData.miMaxNumberVerticalClockVoltages;
}

void TSettingsDerivation::CopyHeadValues() {
    // This is more than a copy: it ends up writing the temperature set point to the head, and its
    // rate control step looks for "df" in szHead, so the model text must exist by now.
    CopyTemperatureValues();
    CopyGeometry();
    CopyElectronics();
    CopyIntensifierValues();
}

void TSettingsDerivation::CopyTemperatureValues() {
    mAcqData.mCrystalSpeed = mHead.CrystalSpeed;
    mAcqData.mMetadataTickInterval = mHead.MetadataTickInterval;
    mAcqData.miEngineVersion = mHead.EngineVersion;
    mAcqData.miEngineRevision = mHead.EngineRevision;
    mAcqData.mTemperatureOffset[0] = mHead.TemperatureOffset[0];
    mAcqData.mTemperatureOffset[1] = mHead.TemperatureOffset[1];
    // Both offsets go into the record, but only the second is handed to the head setup.
    mSetup.SetTemperatureOffset(mHead.TemperatureOffset[1]);
    ApplyTemperatureRateControl();

    const TUSBQuellDDGSettings& head = mHead.USBQuellDDGSettings;
    TUSBQuellDDGSettings& settings = mAcqData.mUSBQuellDDGSettings;
    // The structure is copied field by field, so its tube fields, which BuildModelText reads from
    // mHead, are not carried into the record here.
    settings.mMaxHeatSink = head.mMaxHeatSink;
    settings.mHighHeatSink = head.mHighHeatSink;
    settings.mHystHeatSink = head.mHystHeatSink;
    settings.mMaxFrontEnd = head.mMaxFrontEnd;
    settings.mHighFrontEnd = head.mHighFrontEnd;
    settings.mHystFrontEnd = head.mHystFrontEnd;
    // The copy runs for the length of the source array without checking the destination, so the
    // two arrays must be kept the same size.
    std::ranges::copy(head.mPAGAmpRst, settings.mPAGAmpRst);
}

void TSettingsDerivation::CopyGeometry() {
    mAcqData.pixel_width = mHead.Pixel[0];
    mAcqData.pixel_height = mHead.Pixel[1];
    TCalibImageData::SetHeadDefaults(mAcqData.pixel_width, mAcqData.pixel_height);

    // DeriveVerticalSpeeds stops after the first usable speed when the height is 1, and
    // CheckImageArea bounds the area by both sizes, so this must run before them.
    mAcqData.no_horizontal_pixels = mHead.Format[0];
    mAcqData.no_vertical_pixels = mHead.Format[1];
    mAcqData.mRealDetectorWidth = mAcqData.no_horizontal_pixels;
    mAcqData.mRealDetectorHeight = mAcqData.no_vertical_pixels;
    // The dark counts are stored twice, here as dummy pixels and below under their NoDark names; a
    // change to one set has to be made in the other.
    mAcqData.right_dummy_pixels = mHead.NoDarkColumnsRight;
    mAcqData.left_dummy_pixels = mHead.NoDarkColumnsLeft;
    mAcqData.top_dummy_pixels = mHead.NoDarkRowsTop;
    mAcqData.bottom_dummy_pixels = mHead.NoDarkRowsBottom;
    mAcqData.mNumAmplifiers = mHead.NoSensorOutputs;
    mAcqData.EMCCDRegisterSize = mHead.EMCCDRegisterSize;
    mAcqData.FTStorageRows = mHead.FTStorageRows;
    mAcqData.BaselineCorrection = mHead.BaselineCorrection;
    mAcqData.NoDarkColumnsLeft = mHead.NoDarkColumnsLeft;
    mAcqData.NoDarkColumnsRight = mHead.NoDarkColumnsRight;
    mAcqData.NoDarkRowsTop = mHead.NoDarkRowsTop;
    mAcqData.NoDarkRowsBottom = mHead.NoDarkRowsBottom;
    mAcqData.NoOverScanLeft = mHead.NoOverScanLeft;
    mAcqData.NoOverScanRight = mHead.NoOverScanRight;
    // The head's defaults that the timing calculator reads.
    mAcqData.mInitialRightDummyPixels = mAcqData.right_dummy_pixels;
    // The initial values are taken from the record, not from mHead, so these lines must stay below
    // the assignments they read.
    mAcqData.mInitialLeftDummyPixels = mAcqData.left_dummy_pixels;
    mAcqData.mInitialTopDummyPixels = mAcqData.top_dummy_pixels;
    mAcqData.mInitialBottomDummyPixels = mAcqData.bottom_dummy_pixels;
    mAcqData.mInitialDetectorWidth = mAcqData.no_horizontal_pixels;
    mAcqData.mInitialDetectorHeight = mAcqData.no_vertical_pixels;
}

void TSettingsDerivation::CopyElectronics() {
    mAcqData.mBaseline = mHead.Baseline;
    mAcqData.mBaselineClampLevel = mHead.BaselineClampLevel;
    // The cast keeps the low 16 bits as a signed number: a head value of 65534 would be stored as
    // -2.
    mAcqData.mAmpRstV = static_cast<int16_t>(mHead.amp_rst_v);
    mAcqData.mCdsBiasV = static_cast<int16_t>(mHead.cds_bias_v);
    mAcqData.mEMGainDACLimit = mHead.MaxGain;
    mAcqData.mEMGainDACBits = mHead.GainDAC;
    mAcqData.mExtCdsCap = mHead.ext_cds_cap;
    mAcqData.mR2hvDrV = static_cast<int16_t>(mHead.r2hv_dr_v);
    mAcqData.mTempCal = static_cast<int16_t>(mHead.TempCal);
    mAcqData.mModelTypeMajor = mHead.byModelTypeMajor;
    mAcqData.mModelTypeMinor = mHead.byModelTypeMinor;
    mAcqData.mModelTypeRevision = mHead.byModelTypeRevision;
    // The head's name may fill its 30 characters; the record keeps 29 and the terminator.
    CopyText(mAcqData.szCameraFriendlyName, TextOf(mHead.szCameraFriendlyName));
    mAcqData.mSerialNumber = mHead.nSerialNumber;
}

void TSettingsDerivation::CopyIntensifierValues() {
    mAcqData.mMinMCPDAC = mHead.MinMCPDAC;
    mAcqData.mMaxMCPDAC = mHead.MaxMCPDAC;
    mAcqData.mMinMCPPot = mHead.MinMCPPot;
    mAcqData.mMaxMCPPot = mHead.MaxMCPPot;
    mAcqData.mTempTripHigh = mHead.TempTripHigh;
    mAcqData.mTempTripHyst = mHead.TempTripHyst;
    mAcqData.mTempTripLow = mHead.TempTripLow;
    // As with any copy to a bare destination, each record array must hold at least as many
    // elements as the head's array.
    std::ranges::copy(mHead.PhotoElectrons, mAcqData.mPhotoElectrons);
    std::ranges::copy(mHead.Gain, mAcqData.mIntensifierGainTable);

    mAcqData.mDeltaX = mHead.DeltaX;
    mAcqData.mDeltaY = mHead.DeltaY;
    mAcqData.mAFEOptions = mHead.Options;
    mAcqData.mBrentaHCGLow = mHead.BrentaHCGLow;
    mAcqData.mBrentaHCGHigh = mHead.BrentaHCGHigh;
}
