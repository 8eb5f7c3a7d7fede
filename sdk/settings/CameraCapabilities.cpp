// Classifying a camera (type code, pattern keys, front-end version) and the capability queries
// with the tables that turn them into the API's capability words.
#include "settings/CameraCapabilities.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "settings/AcqData.h"
#include "settings/HeadCapabilityQueries.h"
#include "settings/PatternFileQueries.h"

namespace {

// Camera type codes chosen by a rule of their own rather than by the product ID.
constexpr int32_t kTypeSystemOperation1 = 0;
// Reached only through the mbVexa rule in ChooseCameraType, which sets mbMasterType2 in the same
// step, so this code and that flag hold together.
constexpr int32_t kTypeSequencerMaster = 2;
constexpr int32_t kTypeSystemOperation5 = 4;
constexpr int32_t kTypePlain = 6;
constexpr int32_t kTypeQuell = 11;
constexpr int32_t kTypeVexaUltra = 17;
constexpr int32_t kTypeInGaAs = 18;
constexpr int32_t kTypeEMCCD = 19;

struct TProductType {
    int32_t productId;
    int32_t type;
};

// Product IDs that decide the type, tried after the system-operation-1 and InGaAs rules.
constexpr std::array kProductTypes{
    TProductType{0, 16},  TProductType{1, 1},   TProductType{5, 5},   TProductType{12, 12},
    TProductType{22, 22}, TProductType{26, 23}, TProductType{7, 7},   TProductType{8, 8},
    TProductType{9, 9},   TProductType{15, 15}, TProductType{13, 13}, TProductType{21, 21},
    TProductType{14, 14}, TProductType{3, 3},
};

// The reported numbers follow an order of their own, so an internal code must go through this map
// before it leaves the API: internal 2 is reported as 1, internal 1 as 7.
struct TReportedType {
    int32_t type;
    uint32_t reported;
};

// The camera type the API reports for each internal code (10 is never chosen).
constexpr std::array kReportedTypes{
    TReportedType{0, 0},   TReportedType{1, 7},   TReportedType{2, 1},   TReportedType{3, 12},
    TReportedType{4, 2},   TReportedType{5, 8},   TReportedType{6, 4},   TReportedType{7, 11},
    TReportedType{8, 9},   TReportedType{9, 10},  TReportedType{11, 5},  TReportedType{12, 13},
    TReportedType{13, 15}, TReportedType{14, 17}, TReportedType{15, 18}, TReportedType{16, 16},
    TReportedType{17, 21}, TReportedType{18, 14}, TReportedType{19, 3},  TReportedType{20, 6},
    TReportedType{21, 23}, TReportedType{22, 28}, TReportedType{23, 31},
};

// The I2C device and the two registers that ReadFrontEndVersion reads.
constexpr uint8_t kFrontEndDevice = 112;
constexpr uint8_t kFrontEndMajorRegister = 0;
constexpr uint8_t kFrontEndMinorRegister = 255;
// The comparison is strict, so 1048 is the first build that raises mbDriverBuildFlag.
constexpr uint32_t kNewerDriverBuild = 1047;
// Lowest front-end board ID with which types 5 and 12 can set the baseline clamp; types 2, 17, 22
// and 23 don't depend on it.
constexpr uint8_t kBaselineClampBoardId = 3;
// These three rates are in Hz and serve only the mbMasterType2 branch of GetMaxReadoutRate; other
// cameras take theirs from the settings' speed table.
constexpr int32_t kMaxRateSequencerMaster = 10000000;
constexpr int32_t kMaxRateFastReadout = 27000000;
constexpr int32_t kMaxRateHighSpeed = 35000000;

// How many leading names in ReadMasterPatternKeys' list are vertical blocks. It must change
// together with that list, because the flags after them are read by fixed index.
constexpr std::ptrdiff_t kVerticalBlockCount = 5;

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The sizes are compared first because std::equal takes no end for the right side and would read
// past it if it were shorter. The casts to unsigned char matter too: std::tolower is undefined for
// negative char values.
bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& letter : upper) {
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    return upper;
}

// The length is capped at the array size, so a name that fills the array without a terminating
// zero is still read within bounds. The view points into the channel record and is valid only as
// long as the record is.
std::string_view ChannelName(const TChannelRecord& channel) {
    return {channel.mChannelName, ::strnlen(channel.mChannelName, sizeof(channel.mChannelName))};
}

// The channel records in use, never more than the record holds.
std::span<const TChannelRecord> ChannelsInUse(const TAcqData& acqData) {
    // The clamp comes before the cast, since a negative count would turn into a huge size_t. A
    // count of -1 gives an empty span.
    const auto count =
        static_cast<size_t>(std::clamp(acqData.mNumChannels, 0, TAcqData::kChannels));
    return std::span<const TChannelRecord>(acqData.mADChannel).first(count);
}

// False when no channel is in use.
bool HasChannelOfBitDepth(const TAcqData& acqData, int32_t bitDepth) {
    const auto channels = ChannelsInUse(acqData);
    return std::any_of(channels.begin(), channels.end(), [bitDepth](const TChannelRecord& channel) {
        return channel.mBitDepth == bitDepth;
    });
}

// The vertical-shift blocks every channel's pattern file has (a file that cannot be read has
// none of them).
struct TChannelVerticalBlocks {
    // All three start true and are and-ed channel by channel, so one channel without a block
    // clears that flag for good. With no channel in use they stay true, and the master pattern
    // file alone then decides.
    bool allUp = true;      // "VS-allup"
    bool image = true;      // "VS-im"
    bool imageHigh = true;  // "VS-imH"
};

TChannelVerticalBlocks ReadChannelVerticalBlocks(const IPatternFileQueries& patternFiles,
                                                 const TAcqData& acqData) {
    constexpr std::array<std::string_view, 3> kNames{"VS-allup", "VS-im", "VS-imH"};
    TChannelVerticalBlocks blocks;
    for (const TChannelRecord& channel : ChannelsInUse(acqData)) {
        // The answers are read by position, so the indexes below must match the order of kNames.
        const std::vector<bool> listed = patternFiles.ListedBlocks(channel.mPatternFileName.c_str(),
                                                                   acqData.mIniFileName, kNames);
        blocks.allUp = blocks.allUp && listed[0];
        blocks.image = blocks.image && listed[1];
        blocks.imageHigh = blocks.imageHigh && listed[2];
    }
    return blocks;
}

using TQuery = bool (TCameraCapabilities::*)() const;

// One bit of a capability word and the member query that decides it. GetCapabilityBits calls the
// query through the pointer, so a new capability needs only a query and a table row.
struct TCapabilityBit {
    uint32_t bit;
    TQuery query;
};

using C = TCameraCapabilities;

constexpr std::array kAcqModeBits{
    TCapabilityBit{0x1, &C::AcqModeBit0},
    TCapabilityBit{0x2, &C::AcqModeBit1},
    TCapabilityBit{0x4, &C::AcqModeBit2},
    TCapabilityBit{0x8, &C::AcqModeBit3},
    TCapabilityBit{0x10, &C::HasFrameTransferAcqMode},
    TCapabilityBit{0x20, &C::AcqModeBit5},
    TCapabilityBit{0x40, &C::AcqModeBit6},
    TCapabilityBit{0x80, &C::HasPatternSEHTDI},
};

// ReadModeBit5 returns ReadModeBit4's answer, so 0x10 and 0x20 are set or clear together.
constexpr std::array kReadModeBits{
    TCapabilityBit{0x1, &C::ReadModeBit0},  TCapabilityBit{0x2, &C::ReadModeBit1},
    TCapabilityBit{0x4, &C::ReadModeBit2},  TCapabilityBit{0x8, &C::ReadModeBit3},
    TCapabilityBit{0x10, &C::ReadModeBit4}, TCapabilityBit{0x20, &C::ReadModeBit5},
    TCapabilityBit{0x40, &C::ReadModeBit6},
};

// Bit positions don't follow the numbers in the query names: 0x4 asks TriggerMode9Available and
// 0x20 asks TriggerMode7Available. TriggerMode11Available is not here but at 0x1000 of the
// Features word.
constexpr std::array kTriggerModeBits{
    TCapabilityBit{0x1, &C::TriggerModeBit0},
    TCapabilityBit{0x2, &C::TriggerModeBit1},
    TCapabilityBit{0x4, &C::TriggerMode9Available},
    TCapabilityBit{0x8, &C::TriggerMode10Available},
    TCapabilityBit{0x10, &C::TriggerModeBit4},
    TCapabilityBit{0x20, &C::TriggerMode7Available},
    TCapabilityBit{0x40, &C::TriggerModeBit6},
    TCapabilityBit{0x80, &C::TriggerMode12Available},
    TCapabilityBit{0x100, &C::TriggerMode13Available},
};

// Only 0x2, 0x4 and 0x20000 can be set, as the other three queries are constant false. The
// positions jump from 0x8 to 0x10000, so the low and high halves have to be kept apart when a row
// is added.
constexpr std::array kPixelModeBits{
    TCapabilityBit{0x1, &C::PixelModeBit0},      TCapabilityBit{0x2, &C::PixelMode14Bit},
    TCapabilityBit{0x4, &C::PixelMode16Bit},     TCapabilityBit{0x8, &C::PixelModeBit3},
    TCapabilityBit{0x10000, &C::PixelModeBit16}, TCapabilityBit{0x20000, &C::PixelModeBit17},
};

// All 32 bits are taken, so a further set function would need another word. Some rows share an
// answer, such as bits 17 and 18, and some ask the head each time the word is built.
constexpr std::array kSetFunctionBits{
    TCapabilityBit{0x1, &C::SetFunctionBit0},
    TCapabilityBit{0x2, &C::SetFunctionBit1},
    TCapabilityBit{0x4, &C::CanSetTemperature},
    TCapabilityBit{0x8, &C::SetFunctionBit3},
    TCapabilityBit{0x10, &C::CanSetEMCCDGain},
    TCapabilityBit{0x20, &C::CanSetBaselineClamp},
    TCapabilityBit{0x40, &C::CanSetVSAmplitude},
    TCapabilityBit{0x80, &C::SetFunctionBit7},
    TCapabilityBit{0x100, &C::CanSetBaselineOffset},
    TCapabilityBit{0x200, &C::SetFunctionBit9},
    TCapabilityBit{0x400, &C::SetFunctionBit10},
    TCapabilityBit{0x800, &C::SetFunctionBit11},
    TCapabilityBit{0x1000, &C::SetFunctionBit12},
    TCapabilityBit{0x2000, &C::SetFunctionBit13},
    TCapabilityBit{0x4000, &C::SetFunctionBit14},
    TCapabilityBit{0x8000, &C::CanSetEMAdvanced},
    TCapabilityBit{0x10000, &C::SetFunctionBit16},
    TCapabilityBit{0x20000, &C::SetFunctionBit17},
    TCapabilityBit{0x40000, &C::SetFunctionBit18},
    TCapabilityBit{0x80000, &C::SetFunctionBit19},
    TCapabilityBit{0x100000, &C::SetFunctionBit20},
    TCapabilityBit{0x200000, &C::SetFunctionBit21},
    TCapabilityBit{0x400000, &C::SetFunctionBit22},
    TCapabilityBit{0x800000, &C::SetFunctionBit23},
    TCapabilityBit{0x1000000, &C::SetFunctionBit24},
    TCapabilityBit{0x2000000, &C::HasPatternFIHSSN},
    TCapabilityBit{0x4000000, &C::SetFunctionBit26},
    TCapabilityBit{0x8000000, &C::SetFunctionBit27},
    TCapabilityBit{0x10000000, &C::SetFunctionBit28},
    TCapabilityBit{0x20000000, &C::SetFunctionBit29},
    TCapabilityBit{0x40000000, &C::HasPatternKIHLIN},
    TCapabilityBit{0x80000000, &C::SetFunctionBit31},
};

// Many rows repeat a set function at another position: get bits 7 to 12 give the answers of set
// bits 16 to 21, and get bit 4 that of set bit 3. A change to one of those set queries therefore
// changes this word too.
constexpr std::array kGetFunctionBits{
    TCapabilityBit{0x1, &C::GetFunctionBit0},      TCapabilityBit{0x2, &C::GetFunctionBit1},
    TCapabilityBit{0x4, &C::GetFunctionBit2},      TCapabilityBit{0x8, &C::GetFunctionBit3},
    TCapabilityBit{0x10, &C::GetFunctionBit4},     TCapabilityBit{0x20, &C::GetFunctionBit5},
    TCapabilityBit{0x40, &C::GetFunctionBit6},     TCapabilityBit{0x80, &C::GetFunctionBit7},
    TCapabilityBit{0x100, &C::GetFunctionBit8},    TCapabilityBit{0x200, &C::GetFunctionBit9},
    TCapabilityBit{0x400, &C::GetFunctionBit10},   TCapabilityBit{0x800, &C::GetFunctionBit11},
    TCapabilityBit{0x1000, &C::GetFunctionBit12},  TCapabilityBit{0x2000, &C::GetFunctionBit13},
    TCapabilityBit{0x4000, &C::GetFunctionBit14},  TCapabilityBit{0x8000, &C::GetFunctionBit15},
    TCapabilityBit{0x10000, &C::GetFunctionBit16},
};

// All 32 bits are taken here; the Features2 word has free positions.
constexpr std::array kFeatureBits{
    TCapabilityBit{0x1, &C::FeatureBit0},
    TCapabilityBit{0x2, &C::FeatureBit1},
    TCapabilityBit{0x4, &C::FeatureBit2},
    TCapabilityBit{0x8, &C::HasShutterControl},
    TCapabilityBit{0x10, &C::HasInternalMechanicalShutter},
    TCapabilityBit{0x20, &C::FeatureBit5},
    TCapabilityBit{0x40, &C::FeatureBit6},
    TCapabilityBit{0x80, &C::FeatureBit7},
    TCapabilityBit{0x100, &C::FeatureBit8},
    TCapabilityBit{0x200, &C::FeatureBit9},
    TCapabilityBit{0x400, &C::FeatureBit10},
    TCapabilityBit{0x800, &C::FeatureBit11},
    TCapabilityBit{0x1000, &C::TriggerMode11Available},
    TCapabilityBit{0x2000, &C::FeatureBit13},
    TCapabilityBit{0x4000, &C::HasDACOutput},
    TCapabilityBit{0x8000, &C::HasMetaData},
    TCapabilityBit{0x10000, &C::HasIOControl},
    TCapabilityBit{0x20000, &C::FeatureBit17},
    TCapabilityBit{0x40000, &C::HasCountConvert},
    TCapabilityBit{0x80000, &C::FeatureBit19},
    TCapabilityBit{0x100000, &C::FeatureBit20},
    TCapabilityBit{0x200000, &C::FeatureBit21},
    TCapabilityBit{0x400000, &C::FeatureBit22},
    TCapabilityBit{0x800000, &C::FeatureBit23},
    TCapabilityBit{0x1000000, &C::FeatureBit24},
    TCapabilityBit{0x2000000, &C::FeatureBit25},
    TCapabilityBit{0x4000000, &C::FeatureBit26},
    TCapabilityBit{0x8000000, &C::FeatureBit27},
    TCapabilityBit{0x10000000, &C::FeatureBit28},
    TCapabilityBit{0x20000000, &C::IsKolmXL},
    TCapabilityBit{0x40000000, &C::FeatureBit30},
    TCapabilityBit{0x80000000, &C::FeatureBit31},
};

// Each query includes the one before it, so the word can only be 0, 0x1, 0x3, 0x7 or 0xF.
constexpr std::array kEMGainBits{
    TCapabilityBit{0x1, &C::EMGainBit0},
    TCapabilityBit{0x2, &C::EMGainBit1},
    TCapabilityBit{0x4, &C::EMGainBit2},
    TCapabilityBit{0x8, &C::EMGainBit3},
};

// There is no row for 0x8, so that bit stays clear. The first three queries are constant true, so
// the word holds at least 0x7 even when the chip is not a frame-transfer one.
constexpr std::array kFTReadModeBits{
    TCapabilityBit{0x1, &C::ReadModeBit0},    TCapabilityBit{0x2, &C::ReadModeBit1},
    TCapabilityBit{0x4, &C::ReadModeBit2},    TCapabilityBit{0x10, &C::FTReadModeBit4},
    TCapabilityBit{0x20, &C::FTReadModeBit5},
};

constexpr std::array kFeatures2Bits{
    TCapabilityBit{0x1, &C::Features2Bit0},
    TCapabilityBit{0x2, &C::Features2Bit1},
    TCapabilityBit{0x4, &C::Features2Bit2},
};

// The spans refer to namespace-scope tables and so stay valid after the return. A value outside
// the enum reaches the final return and gives an empty span, which makes the word 0.
std::span<const TCapabilityBit> BitsOf(TCapabilityWord word) {
    switch (word) {
        case TCapabilityWord::AcqModes:
            return kAcqModeBits;
        case TCapabilityWord::ReadModes:
            return kReadModeBits;
        case TCapabilityWord::TriggerModes:
            return kTriggerModeBits;
        case TCapabilityWord::PixelModes:
            return kPixelModeBits;
        case TCapabilityWord::SetFunctions:
            return kSetFunctionBits;
        case TCapabilityWord::GetFunctions:
            return kGetFunctionBits;
        case TCapabilityWord::Features:
            return kFeatureBits;
        case TCapabilityWord::EMGain:
            return kEMGainBits;
        case TCapabilityWord::FTReadModes:
            return kFTReadModeBits;
        case TCapabilityWord::Features2:
            return kFeatures2Bits;
    }
    return {};
}

}  // namespace

TCameraCapabilities::TCameraCapabilities(IHeadCapabilityQueries& micro, TAcqData& acqData,
                                         const IPatternFileQueries& patternFiles) {
    Build(micro, acqData, patternFiles);
}

// The order of the steps matters: the settings and product flags feed the choice of type, and the
// type feeds the baseline clamp, the driver check and the front-end version.
void TCameraCapabilities::Build(IHeadCapabilityQueries& micro, TAcqData& acqData,
                                const IPatternFileQueries& patternFiles) {
    mMicro = &micro;
    mAcqData = &acqData;
    int32_t productId = 0;
    micro.GetProductID(productId);

    SetSettingsFlags();
    // ChooseCameraType only ever raises these two flags, so without the reset a second Build would
    // keep them from the camera before.
    mbMasterType2 = false;
    mb1LVariant = false;
    SetProductFlags(productId);
    mCameraType = ChooseCameraType(productId);

    ClearPatternKeyFlags();
    // This is only the first half of the condition; the channels' "VS-im" blocks are and-ed in
    // below. It must follow ClearPatternKeyFlags, which would otherwise wipe it.
    if (mbMasterType2) {
        mbMasterVSImage = IsMasterPlusPatternFile();
    } else {
        mbMasterVSImage = mbProduct17or18 && mbFrameTransferChip;
    }
    // Read before the master file because accelerated crop needs the channels' "VS-imH" result at
    // the moment the master keys are assigned.
    const TChannelVerticalBlocks channelBlocks = ReadChannelVerticalBlocks(patternFiles, acqData);
    ReadMasterPatternKeys(patternFiles, channelBlocks.imageHigh);
    // ReadMasterPatternKeys has stored only whether the master file lists "SEHPSN"; from here on
    // the flag also requires "VS-allup" in every channel's file.
    mbSEHPSNAllUp = mbSEHPSNAllUp && channelBlocks.allUp;
    mbMasterVSImage = mbMasterVSImage && channelBlocks.image;

    // From here on FIHCIN counts as FIHMIN too, so FTReadModeBit4 is true whenever FTReadModeBit5
    // is.
    mbHasFIHMIN = mbHasFIHMIN || mbHasFIHCIN;
    acqData.mbAllVerticalPatternBlocks = mbAllVerticalKeys ? 1 : 0;
    // Needs mCameraType, so it can't move above the choice of type. The settings keep the answer
    // as it is now, while the capability words ask the query again.
    acqData.mbIsBaselineClamp = CanSetBaselineClamp() ? 1 : 0;
    mbTirel285 = micro.IsTirel285();

    mbDriverBuildFlag = false;
    if (mCameraType == kTypeSequencerMaster) {
        // Starts at 0 so that the flag stays false if the call leaves the version unset.
        uint32_t driverVersion = 0;
        micro.GetDriverVersion(driverVersion);
        // Only the low 16 bits are the build number compared here: 0x00010418 gives 1048 and sets
        // the flag, 0x00010417 gives 1047 and does not.
        mbDriverBuildFlag = (driverVersion & 0xFFFFu) > kNewerDriverBuild;
    }
    ReadFrontEndVersion();
}

// These are copies taken at Build, so later changes to those settings go unnoticed until the next
// Build. Queries that read mAcqData directly, such as the model name checks, see changes at once.
void TCameraCapabilities::SetSettingsFlags() {
    const TAcqData& acqData = *mAcqData;
    mbFrameTransferChip = acqData.ChipType == 1;
    mbQuell = acqData.Quell == 1;
    mbSystemOperation5 = acqData.SystemOperation == 5;
    mbSystemOperation1 = acqData.SystemOperation == 1;
    mbInGaAs = acqData.mbInGaAsSensor != 0;
    mbGainOption = acqData.mIntensifierGain == 1;
    mbEMCCD = acqData.mbEMCCD != 0;
    mbVexa = acqData.bVexa != 0;
}

// The flags overlap: product 18 sets mbProduct17or18 and both groups, 22 sets both groups, 21 only
// the first and 26 only the second.
void TCameraCapabilities::SetProductFlags(int32_t productId) {
    mbProduct1 = productId == 1;
    mbProduct9 = productId == 9;
    mbProduct14 = productId == 14;
    mbProduct15 = productId == 15;
    mbProduct17or18 = productId == 17 || productId == 18;
    mbProductGroup1 = productId == 21 || productId == 18 || productId == 22;
    mbProductGroup2 = productId == 26 || productId == 18 || productId == 22;
}

// The first matching rule wins, so the order is part of the result: product 5 with an InGaAs
// sensor becomes 18, not 5. Besides returning the code it may set mb1LVariant or mbMasterType2,
// and it needs the settings and product flags set beforehand.
int32_t TCameraCapabilities::ChooseCameraType(int32_t productId) {
    if (mbSystemOperation1) {
        return kTypeSystemOperation1;
    }
    if (mbInGaAs) {
        return kTypeInGaAs;
    }
    const auto* const product = std::find_if(
        kProductTypes.begin(), kProductTypes.end(),
        [productId](const TProductType& entry) { return entry.productId == productId; });
    // A listed product ID outranks the Quell, system-operation-5, Vexa and EMCCD flags, which keep
    // their values all the same. Most rows repeat the ID as the type, but 0 gives 16 and 26 gives
    // 23.
    if (product != kProductTypes.end()) {
        return product->type;
    }
    if (mbQuell) {
        return kTypeQuell;
    }
    if (mbSystemOperation5) {
        return kTypeSystemOperation5;
    }
    // Products 17 and 18 are not in the table, so they get here only if neither the Quell nor the
    // system-operation-5 rule applied.
    if (mbProduct17or18) {
        mb1LVariant = EqualsIgnoringCase(ChannelName(mAcqData->mADChannel[0]), "1L");
        return kTypeVexaUltra;
    }
    if (mbVexa) {
        mbMasterType2 = true;
        return kTypeSequencerMaster;
    }
    // mbEMCCD decides the type only when nothing above matched; cameras of other types can have
    // the flag set as well.
    if (mbEMCCD) {
        return kTypeEMCCD;
    }
    return kTypePlain;
}

// Must run before the pattern files are read: ReadMasterPatternKeys returns early when it gets no
// key list and then relies on these flags being false already.
void TCameraCapabilities::ClearPatternKeyFlags() {
    mbAllVerticalKeys = false;
    mbHasFIHMIN = false;
    mbHasFIHCIN = false;
    mbHasCIHCDN = false;
    mbHasSEHPVN = false;
    mbSEHPSNAllUp = false;
    mbMasterVSImage = false;
    mbHasFIHSSN = false;
    mbAcceleratedCrop = false;
    mbHasKIHLIN = false;
    mbHasSEHTDI = false;
}

// A lower-cased copy: the settings' name keeps its case (the capability word queries run without
// a lock, so the name must not change under other readers).
bool TCameraCapabilities::IsMasterPlusPatternFile() const {
    std::string name = mAcqData->mMasterPatternFile;
    for (char& letter : name) {
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    // The text may stand anywhere in the name, so a folder in front does no harm: "x/ABMstr+.TXT"
    // matches after lower-casing.
    return Contains(name, "mstr+.txt");
}

void TCameraCapabilities::ReadMasterPatternKeys(const IPatternFileQueries& patternFiles,
                                                bool everyChannelHasImageHigh) {
    // The five vertical blocks first, then one key per flag in the order assigned below.
    constexpr std::array<std::string_view, 13> kNames{
        "VIHSIN", "VIHVIN", "VSHSIN", "VSHVIN", "VEHSIN", "KIHLIN", "FIHMIN",
        "FIHCIN", "CIHCDN", "SEHPVN", "SEHPSN", "FIHSSN", "SEHTDI"};
    TAcqData& acqData = *mAcqData;
    const TPatternFileKeys keys = patternFiles.ReadPatternKeys(acqData.mMasterPatternFile.c_str(),
                                                               acqData.mIniFileName, kNames);
    // Both header flags are stored before the early return, so the settings are refreshed even
    // when the key list could not be read.
    acqData.mbSupportsKeepCleanTime = keys.supportsKeepCleanTime ? 1 : 0;
    acqData.mbSupportsStartUpTime = keys.supportsStartUpTime ? 1 : 0;
    if (!keys.listRead) {
        return;
    }
    const auto& listed = keys.listed;
    // Covers indexes 0 to 4, "VIHSIN" to "VEHSIN"; one missing block makes the flag false.
    mbAllVerticalKeys = std::all_of(listed.begin(), listed.begin() + kVerticalBlockCount,
                                    [](bool has) { return has; });
    // The indexes continue right after the five vertical blocks, so inserting a name into kNames
    // shifts every assignment below it.
    mbHasKIHLIN = listed[5];
    mbHasFIHMIN = listed[6];
    mbHasFIHCIN = listed[7];
    mbHasCIHCDN = listed[8];
    mbHasSEHPVN = listed[9];
    mbSEHPSNAllUp = listed[10];
    mbHasFIHSSN = listed[11];
    mbHasSEHTDI = listed[12];
    mbAcceleratedCrop = keys.supportsAcceleratedCrop && everyChannelHasImageHigh;
}

// The front end's version: major byte in register 0, minor byte in register 255 (0 when a
// read fails).
void TCameraCapabilities::ReadFrontEndVersion() {
    // The two reads are independent. If only the minor read fails, a type 5 camera with major 20
    // is taken as 20.0 and gets no metadata, since it needs minor 25 or more.
    uint8_t major = 0;
    uint8_t minor = 0;
    mMicro->I2CRead(kFrontEndDevice, kFrontEndMajorRegister, major);
    mMicro->I2CRead(kFrontEndDevice, kFrontEndMinorRegister, minor);
    const int32_t type = mCameraType;
    // Types 17, 21, 22 and 23 have metadata whatever the version says. Type 14 needs a major from
    // 3 to 99, so a failed read, which leaves 0, counts as no metadata.
    mbMetaData = (type == 14 && major >= 3 && major <= 99) || type == 17 ||
                 (type == 5 && major == 20 && minor >= 25) || IsTypeOneOf({21, 22, 23});
    // For type 23 the version must be at least 14.137: 14.136 fails, while 15.0 passes because the
    // minor is compared only when the major is exactly 14.
    mbFrontEndVersionFlag =
        type == 22 || (type == 23 && (major > 14 || (major == 14 && minor >= 137)));
}

// Runs the queries afresh on every call and caches nothing. Some of them go to the head or read
// the settings, so the same word can change between calls without a new Build.
uint32_t TCameraCapabilities::GetCapabilityBits(TCapabilityWord word) const {
    uint32_t bits = 0;
    for (const TCapabilityBit& capability : BitsOf(word)) {
        if ((this->*capability.query)()) {
            bits |= capability.bit;
        }
    }
    return bits;
}

std::optional<uint32_t> TCameraCapabilities::GetReportedCameraType() const {
    const auto* const entry = std::find_if(
        kReportedTypes.begin(), kReportedTypes.end(),
        [this](const TReportedType& reported) { return reported.type == mCameraType; });
    // Every code that ChooseCameraType can return has a row, so the empty result is reached only
    // if a new code is added without one.
    if (entry == kReportedTypes.end()) {
        return std::nullopt;
    }
    return entry->reported;
}

// Three sources in turn: 0 for the Features2Bit0 types, fixed rates for mbMasterType2, and
// otherwise the fastest entry of the settings' speed table, converted from MHz to Hz.
int32_t TCameraCapabilities::GetMaxReadoutRate() const {
    if (Features2Bit0()) {
        return 0;
    }
    if (mbMasterType2) {
        // The high-speed option counts only on a head with fast readout; without that the rate is
        // 10 MHz whatever the option says.
        if (!mMicro->HasFastReadout()) {
            return kMaxRateSequencerMaster;
        }
        return mMicro->HasHighSpeedOption() ? kMaxRateHighSpeed : kMaxRateFastReadout;
    }
    // Keeps the loop inside the speed table if the stored count is negative or too large. With no
    // speeds the result is 0.
    const int32_t count =
        std::clamp(mAcqData->number_readout_speeds, 0, TAcqData::kMaxCombinedSpeeds);
    float fastest = 0.0f;
    for (int32_t index = 0; index < count; ++index) {
        fastest = std::max(fastest, mAcqData->readout_speed[index]);
    }
    // Single precision, as the speeds are kept: 0.7 MHz gives 700000, not 699999.
    const float rate = fastest * 1000000.0f;
    // Converting a float of 2^31 or more to int32_t is undefined, so such rates are capped. The
    // limit is written as 2147483648 because a float can hold that exactly, but not 2147483647.
    return rate < 2147483648.0f ? static_cast<int32_t>(rate) : std::numeric_limits<int32_t>::max();
}

// Types 5, 12, 22, 13 and 21 accept only amplifier 0, and only with an EMCCD sensor; types 14 and
// 1 accept none. The others accept amplifier 1, except InGaAs, which accepts any number.
bool TCameraCapabilities::CheckAmplifierForType(int32_t amplifier) const {
    if (IsTypeOneOf({5, 12, 22, 13, 21})) {
        return mbEMCCD && amplifier == 0;
    }
    if (IsTypeOneOf({14, 1})) {
        return false;
    }
    return amplifier == 1 || mCameraType == kTypeInGaAs;
}

bool TCameraCapabilities::IsTypeOneOf(std::initializer_list<int32_t> types) const {
    return std::find(types.begin(), types.end(), mCameraType) != types.end();
}

// Case-sensitive, and the text may stand anywhere in the head model; FeatureBit20 upper-cases the
// model itself instead.
bool TCameraCapabilities::ModelContains(std::string_view text) const {
    return Contains(mAcqData->mHeadModel, text);
}

bool TCameraCapabilities::HasSRNSupport() const {
    return mAcqData->GetSRNSupport() != 0;
}

// Product 14 has AcqModeBit6 in place of this one, so the two bits are never set together.
bool TCameraCapabilities::AcqModeBit5() const {
    return !mbProduct14 && !mbInGaAs;
}

// Missing vertical blocks in the master pattern file take this mode away from type 2 only.
bool TCameraCapabilities::ReadModeBit3() const {
    return !ModelContains("4240") && !IsTypeOneOf({7, 8}) &&
           !(mCameraType == kTypeSequencerMaster && !mbAllVerticalKeys);
}

// "4240" rules the mode out first; after that "285" or "QL617" in the model lets even types 7 and
// 8 have it.
bool TCameraCapabilities::ReadModeBit4() const {
    return !ModelContains("4240") &&
           (ModelContains("285") || ModelContains("QL617") || !IsTypeOneOf({7, 8}));
}

bool TCameraCapabilities::ReadModeBit6() const {
    return mbHasCIHCDN && !ModelContains("60");
}

// The chip type is read from the settings at the time of the call, whereas mbFrameTransferChip
// keeps the value from Build.
bool TCameraCapabilities::TriggerMode9Available() const {
    return mbEMCCD && mbAllVerticalKeys && mAcqData->ChipType == 0;
}

bool TCameraCapabilities::TriggerMode7Available() const {
    return HasSRNSupport() || ModelContains("285") || ModelContains("QL617") ||
           ModelContains("792") || ModelContains("QL629");
}

// A Vexa camera reports the depths its channels really have, so with one 14-bit and one 16-bit
// channel both pixel mode bits are set. Other cameras report 16-bit only.
bool TCameraCapabilities::PixelMode14Bit() const {
    return mbVexa && HasChannelOfBitDepth(*mAcqData, 14);
}

bool TCameraCapabilities::PixelMode16Bit() const {
    return !mbVexa || HasChannelOfBitDepth(*mAcqData, 16);
}

bool TCameraCapabilities::PixelModeBit17() const {
    return mMicro->IsColourSensor();
}

// It takes both a Tirel285 head, as cached by Build, and "MONO" in the model to withhold the
// temperature setting.
bool TCameraCapabilities::CanSetTemperature() const {
    return !(mbTirel285 && ModelContains("MONO"));
}

// The gain option counts only together with system operation 5. SetFunctionBit16 differs just in
// not asking for it.
bool TCameraCapabilities::SetFunctionBit3() const {
    return mbQuell || (mbSystemOperation5 && mbGainOption) || mbProduct15 || mbProduct9;
}

bool TCameraCapabilities::CanSetBaselineClamp() const {
    if (IsTypeOneOf({2, 17, 22, 23})) {
        return true;
    }
    // The board ID is requested from the head only for types 5 and 12, because the && stops before
    // the call for the rest. Board 3 passes, board 2 does not.
    return IsTypeOneOf({5, 12}) && mMicro->GetFrontEndBoardId() >= kBaselineClampBoardId;
}

bool TCameraCapabilities::CanSetVSAmplitude() const {
    return (mCameraType == kTypeSequencerMaster && !ModelContains("4240")) ||
           IsTypeOneOf({15, 5, 12, 17});
}

bool TCameraCapabilities::SetFunctionBit7() const {
    // Like a channel name, the sensor name may fill its array without a terminating zero, so its
    // length is bounded by the array size.
    const std::string_view sensor(mAcqData->mSensorName,
                                  ::strnlen(mAcqData->mSensorName, sizeof(mAcqData->mSensorName)));
    const bool largeSensor = Contains(sensor, "786") || Contains(sensor, "784");
    return ModelContains("4240") || (IsTypeOneOf({5, 12}) && largeSensor) || mCameraType == 23 ||
           (mCameraType == 22 && mAcqData->mNumAmplifiers > 1);
}

bool TCameraCapabilities::SetFunctionBit9() const {
    return IsTypeOneOf({2, 13, 21, 17, 14, 1, 15, 5, 12, 22, 23});
}

bool TCameraCapabilities::SetFunctionBit10() const {
    return mMicro->GetCropFlag();
}

bool TCameraCapabilities::SetFunctionBit11() const {
    return mMicro->HasFirmwareFeature();
}

// The types of SetFunctionBit9 without 14 and 1.
bool TCameraCapabilities::SetFunctionBit13() const {
    return IsTypeOneOf({2, 5, 13, 21, 17, 12, 22, 23, 15});
}

// A USB camera qualifies at once; otherwise it takes a type 2 camera with engine version 101 or
// higher.
bool TCameraCapabilities::SetFunctionBit14() const {
    return mAcqData->mbUSBActive != 0 || (mbMasterType2 && mAcqData->miEngineVersion > 100);
}

bool TCameraCapabilities::SetFunctionBit16() const {
    return mbQuell || mbSystemOperation5 || mbProduct15 || mbProduct9;
}

bool TCameraCapabilities::SetFunctionBit17() const {
    return (mbQuell && ModelContains("QH7")) || mbProduct15 || mbProduct9;
}

bool TCameraCapabilities::SetFunctionBit19() const {
    return mAcqData->mVudurezuviv != 0;
}

bool TCameraCapabilities::SetFunctionBit21() const {
    return (mbQuell && ModelContains("QH7")) || mbProduct15;
}

bool TCameraCapabilities::GetFunctionBit6() const {
    return mMicro->IsUSBIntensifiedLaterRevision();
}

bool TCameraCapabilities::HasInternalMechanicalShutter() const {
    return mAcqData->mbInternalMechanicalShutter != 0;
}

bool TCameraCapabilities::FeatureBit5() const {
    // Stays 0, and so answers false, if the call doesn't fill it in.
    uint32_t feature = 0;
    mMicro->QueryDeviceFeature(feature);
    return feature != 0;
}

bool TCameraCapabilities::FeatureBit6() const {
    return mAcqData->mbNewHeadHardware != 0;
}

bool TCameraCapabilities::FeatureBit7() const {
    return mbVexa && mAcqData->miInternalFan == 1;
}

// The product table outranks the Vexa rule, so mbVexa can be set on cameras of these types and
// they have to be excluded by name.
bool TCameraCapabilities::FeatureBit8() const {
    return mbVexa && !IsTypeOneOf({8, 7, 14, 15, 13, 21});
}

bool TCameraCapabilities::FeatureBit9() const {
    return mMicro->IsUSBAndNotProductID1();
}

bool TCameraCapabilities::FeatureBit11() const {
    return mMicro->IsDDGLitePresent();
}

// Here SRN support is required and the model only narrows it, whereas in TriggerMode7Available
// either one is enough.
bool TCameraCapabilities::TriggerMode11Available() const {
    return HasSRNSupport() && (mCameraType == 14 || ModelContains("285") || ModelContains("QL617"));
}

bool TCameraCapabilities::FeatureBit17() const {
    if (mbSystemOperation5) {
        return true;
    }
    if (!mbVexa) {
        return false;
    }
    // Type 17 depends only on the first channel's "1L" name; other Vexa cameras lose the feature
    // when the sensor is InGaAs.
    return mCameraType == kTypeVexaUltra ? !mb1LVariant : !mbInGaAs;
}

bool TCameraCapabilities::HasCountConvert() const {
    const TCountConvert* const countConvert = mAcqData->GetCountConvert();
    // The null check must come first, as the settings may hold no count-convert object.
    return countConvert != nullptr && countConvert->IsLoaded();
}

bool TCameraCapabilities::FeatureBit19() const {
    return mbHasSEHPVN && mAcqData->mHeadCapabilityByte != 0;
}

bool TCameraCapabilities::FeatureBit20() const {
    // Without the check for an empty name, a camera whose model is unknown would pass below simply
    // because its name lacks "QV".
    if (!IsTypeOneOf({2, 17}) || mAcqData->mHeadModel.empty()) {
        return false;
    }
    // Works on an upper-cased copy and leaves the settings' name alone. "qv-8285" passes, "QV-100"
    // does not, and a model without "QV" passes.
    const std::string model = UpperCase(mAcqData->mHeadModel);
    return !Contains(model, "QV") || Contains(model, "8285");
}

bool TCameraCapabilities::FeatureBit23() const {
    return mMicro->HasPerSpeedPreAmpGains();
}

bool TCameraCapabilities::FeatureBit24() const {
    return mMicro->IsVexaUltraOrKolmL();
}

bool TCameraCapabilities::FeatureBit25() const {
    return mMicro->HasHighSpeedOption() || IsTypeOneOf({17, 22});
}

// FeatureBit25 with type 14 added.
bool TCameraCapabilities::FeatureBit26() const {
    return mMicro->HasHighSpeedOption() || IsTypeOneOf({14, 17, 22});
}

bool TCameraCapabilities::EMGainBit1() const {
    return mbEMCCD && mAcqData->mEMGainDACBits == 12;
}

bool TCameraCapabilities::EMGainBit2() const {
    // Checked first so that the head computes a gain only for an EMCCD camera with a 12-bit gain
    // DAC.
    if (!EMGainBit1()) {
        return false;
    }
    // Needed only as an output argument; just the returned gain counts, and 0 or less means there
    // is no calibrated gain.
    int32_t registerValue = 0;
    return mMicro->ComputeCalibratedEMGain(*mAcqData, 0, registerValue) > 0;
}

bool TCameraCapabilities::EMGainBit3() const {
    if (!EMGainBit2() || mAcqData->mMasterPatternFile.empty()) {
        return false;
    }
    // A type 2 camera needs the "mstr+.txt" pattern file, while products 17 and 18 need only a
    // non-empty pattern file name, checked above.
    return (mbMasterType2 && IsMasterPlusPatternFile()) || mbProduct17or18;
}

bool TCameraCapabilities::FTReadModeBit4() const {
    return mbFrameTransferChip && (mbHasFIHMIN || IsTypeOneOf({6, 4, 19}));
}

bool TCameraCapabilities::FTReadModeBit5() const {
    return mbFrameTransferChip && (mbHasFIHCIN || IsTypeOneOf({6, 4, 19}));
}

// Does double duty: besides its bit in the Features2 word, a true answer makes GetMaxReadoutRate
// return 0, so adding a type here also removes its reported rate.
bool TCameraCapabilities::Features2Bit0() const {
    return IsTypeOneOf({1, 5, 12, 22, 23, 18, 8, 9, 15, 13, 21, 17, 14, 7});
}
