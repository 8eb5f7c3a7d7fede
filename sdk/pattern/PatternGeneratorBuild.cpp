// The program builder: settings to readout code, the master block's loop levels, the main program,
// the readout counts, the pattern variables and the timings of one build.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "files/ImageArea.h"
#include "files/SubImageLayout.h"
#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "pattern/PatternName.h"
#include "pattern/PortConverterHolder.h"
#include "pattern/TrackBuilders.h"
#include "settings/AcqData.h"
#include "settings/ReadoutSchemeSelector.h"
#include "settings/SensorCodes.h"
#include "util/Log.h"
#include "util/SystemSettings.h"

namespace {

// Turns one set of acquisition settings into the program for a readout. Build drives the order:
// CopyBuildSettings resolves modes and flags into mBuild, MakeReadoutRegions derives the areas to
// read, ComputeGeometry fills the pattern variables, and ComposeReadoutCode spells a short code
// that picks one master block by name. The loop levels of that block are copied, the main program
// is written, and the variables and timings follow. mBuild is the shared state, so a step may only
// read fields that an earlier step has set. Several steps also write back into the caller's
// settings.
constexpr int32_t kFullVerticalBinning = 0;
constexpr int32_t kMultiTrack = 1;
constexpr int32_t kRandomTrack = 2;
constexpr int32_t kSingleTrack = 3;
constexpr int32_t kImage = 4;
constexpr int32_t kTrackSeries = 6;
// Compared with the acquisition mode, while kImage, also 4, is compared with the read mode; the
// two constants are not interchangeable.
constexpr int32_t kFastKinetics = 4;
// Tested against MultiTrackMode after a cast to uint8_t, so a stored -1 matches as well as 255.
constexpr int32_t kCustomMultiTrackByte = 255;
constexpr int32_t kFrameTransferSensor = 1;
// The readout code is at most nine characters: the overlap number at most six digits.
constexpr std::size_t kMaxReadoutCodeLength = 9;
// Letters kept in front of the overlap number: three letters plus six digits fill the nine
// characters.
constexpr std::size_t kOverlapPosition = 3;

bool IsFrameTransferMode(int32_t acquisitionMode) {
    return acquisitionMode == 6 || acquisitionMode == 7;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Sets letter `position` (from 1) of the code.
void SetLetter(std::string& code, std::size_t position, char letter) {
    // A position outside the code is ignored rather than extending it. This matters because an
    // overlap code can be shorter than six characters: "KIH7" has no letter 5 to set.
    if (position >= 1 && position <= code.size()) {
        code[position - 1] = letter;
    }
}

std::string ModelName(const TAcqData& settings) {
    // The length is bounded by the field size, so a name that fills szHead without a terminating
    // zero is not read past its end.
    return std::string(settings.szHead, strnlen(settings.szHead, sizeof(settings.szHead)));
}

// Families are found by case-sensitive substring, not exact match, so one model name can set
// several flags. The last flag comes from the sensor setting instead of the name.
TPatternFamilyFlags FamilyOf(std::string_view model, bool fvbOnly) {
    TPatternFamilyFlags family;
    family.isOvida = Contains(model, "Ovida");
    family.isTirel = Contains(model, "Tirel");
    family.isPemrin = Contains(model, "Pemrin");
    family.isDravo = Contains(model, "Dravo");
    family.isUSBQuell = Contains(model, "USB Quell");
    family.isDEVIDIZ = Contains(model, "DEV IDIZ");
    family.isBrenta = Contains(model, "Brenta");
    family.isVexaUltra = Contains(model, "Vexa Ultra");
    family.isKolmXL = Contains(model, "Kolm-XL");
    family.isYsoltCCD = Contains(model, "Ysolt CCD");
    family.fvbOnlyFlag = fvbOnly;
    return family;
}

// Z: 0 under conventional readout; with crop the largest divisor of G not above G / S (0 when
// G is below S); else G / S, taken as 4 when above 1.
int32_t RegisterMultiple(int32_t G, int64_t S, bool conventional, bool crop) {
    if (conventional || S <= 0) {
        return 0;
    }
    int64_t Z = G / S;
    if (crop) {
        // Since Z * S is a multiple of Z, the remainder test asks whether Z divides G. With G =
        // 1600 and S = 500 the search starts at 3, rejects it (100 % 3 is 1) and stops at 2 (600 %
        // 2 is 0). Z = 1 divides everything, so a positive start ends there at the latest; testing
        // Z > 0 first keeps zero out of the modulo.
        while (Z > 0 && (G - Z * S) % Z > 0) {
            --Z;
        }
        return static_cast<int32_t>(Z);
    }
    // For the same G = 1600 and S = 500 the quotient 3 becomes 4 here; a quotient of 1 stays 1.
    return Z > 1 ? 4 : static_cast<int32_t>(std::max<int64_t>(Z, 0));
}

// Pad and Fill of the fast-kinetics storage: the split of F into n - 1 pads and 2n - 1 windows
// of K rows with the smallest pad. Fill is 0 when no split fits.
void PadAndFill(int32_t F, int32_t K, int32_t& pad, int32_t& fill) {
    pad = F;
    fill = 0;
    // Walks n downwards and accepts only a strictly smaller pad, so on a tie the larger n stays.
    // With F = 10 and K = 2, n = 3 leaves 10 - 5 * 2 = 0 rows, giving pad 0 and fill 3; n = 2
    // would need a pad of 4. For F below 2 the loop does not run and pad stays F.
    for (int64_t n = F; n >= 2; --n) {
        const int64_t m = F - (2 * n - 1) * int64_t{K};
        if (m < 0 || m % (n - 1) != 0) {
            continue;
        }
        const int64_t q = m / (n - 1);
        if (q < pad) {
            pad = static_cast<int32_t>(q);
            fill = static_cast<int32_t>(n);
        }
    }
}

}  // namespace

// Releases the main program and the loop programs together, so no half of an old pair survives.
// The loop blocks are not touched here; Build flushes those separately.
void TPatternGenerator::DropPrograms() {
    mMainProgram.reset();
    mLoopPrograms.reset();
}

// Must run first in a build: the later steps read the resolved modes in mBuild, which can differ
// from the raw settings. It also empties settings.sub_images, which Build then fills again.
void TPatternGenerator::CopyBuildSettings(TAcqData& settings) {
    mBuild.debugFiles = TSystemSettings(settings.mIniFileName).GetDebug();
    mBuild.masterFileName = settings.mMasterPatternFile;
    mBuild.configPath = settings.mIniFileName;
    const TReadoutSchemeValues& scheme = settings.mSchemeValues;
    mBuild.optionByte1 = scheme.mOptionBytes[0] != 0;
    mBuild.optionByte2 = scheme.mOptionBytes[1] != 0;
    mBuild.headModel = settings.mHeadModel;
    mBuild.family = FamilyOf(ModelName(settings), settings.mbInGaAsSensor != 0);

    // Amplifier flags and read mode.
    mBuild.optionFlag = settings.GetSettingsOptionFlag();
    // Conventional readout is the default; it is left only for amplifier 0 with the option flag
    // set. ComputeGeometry then takes G from the register size instead of 0.
    mBuild.conventionalReadout = 1;
    mBuild.highResolutionValue = 1;
    if (settings.mAmplifier == 0) {
        if (mBuild.optionFlag) {
            mBuild.conventionalReadout = 0;
        }
        if (mBuild.family.isOvida) {
            mBuild.highResolutionValue = 0;
        }
    }
    mBuild.exposureByDifference = false;
    // An FVB-only sensor overrides whatever read mode was set and forces exposure by difference.
    if (mBuild.family.fvbOnlyFlag) {
        mBuild.exposureByDifference = true;
        mBuild.readMode = kFullVerticalBinning;
    } else {
        mBuild.readMode = settings.readout_mode;
        if (mBuild.readMode == kFullVerticalBinning) {
            mBuild.exposureByDifference = scheme.mbExposureByDifference != 0;
        } else if ((mBuild.readMode == kRandomTrack && settings.RandomTrack.noTracks == 0) ||
                   (mBuild.readMode == kMultiTrack && settings.multitrack_tracks == 0)) {
            // A track mode without tracks has nothing to read, so it falls back to a full image
            // instead of producing an empty region list.
            mBuild.readMode = kImage;
        }
    }

    // Modes, counts and schemes.
    mBuild.clockPeriod = settings.mCrystalSpeed;
    mBuild.bit4Enable = scheme.mbBit4Option != 0;
    mBuild.newerControllerFlag = IsNewerController(settings);
    mBuild.kineticSeries = settings.number_in_series;
    mBuild.accumulations = settings.no_of_accumulations;
    const int32_t mode = settings.mode;
    // In these modes a source of 6 takes the second accumulation count. With another source, modes
    // 5 and 7 are set to a single accumulation, while modes 3 and 6 keep the number copied above.
    if (mode == 3 || mode == 5 || mode == 7 || (mode == 6 && settings.FrameTransferAcqMode == 1)) {
        if (scheme.mAccumulationSource == 6) {
            mBuild.accumulations = scheme.mSecondAccumulations;
        } else if (mode != 3 && mode != 6) {
            mBuild.accumulations = 1;
        }
    }
    mBuild.frameTransferMode = settings.FrameTransferAcqMode;
    mBuild.fkSeriesLength = settings.FKTracks;
    mBuild.seriesValue = scheme.mSeriesValue;
    mBuild.seriesDivisor = scheme.mSeriesDivisor;
    mBuild.outputCount = scheme.mOutputCount;
    mBuild.loopingFlag = settings.GetLoopingFlag();
    mBuild.srnSupport = settings.GetSRNSupport();
    mBuild.triggerMode = settings.trigger_source;
    const bool cropFrameTransfer = settings.IsCropFrameTransferMode();
    // The selector is given the raw trigger source but the resolved read mode, so the read mode
    // must be settled before this point.
    const TReadoutSchemeSelector selector(settings.mSRDumpCapability != 0, mBuild.srnSupport,
                                          mAcquisitionMode, settings.trigger_source,
                                          mBuild.readMode, settings.mSRNPermitted,
                                          settings.mSRDump != 0, cropFrameTransfer);
    if (selector.UsesExternalImageScheme()) {
        // Replaces the user's trigger for the rest of the build: ComputeGeometry then clears
        // INTFLAG and the readout code gets B as its second letter.
        mBuild.triggerMode = 8;
    }
    mBuild.srnSchemeFlag = selector.UsesSRNScheme();
    mBuild.srnTriggerKind = selector.GetSRNTriggerKind();

    mBuild.trackCount = 0;
    SetupTracks(settings);
    SetupSITracks(settings);
    // The list sizes are read only after both setup calls. For multi-track this is the requested
    // number, which MakeReadoutRegions replaces later.
    if (mBuild.readMode == kRandomTrack) {
        mBuild.trackCount = static_cast<int32_t>(mRandomTracks.size());
    } else if (mBuild.readMode == kMultiTrack) {
        mBuild.trackCount = settings.multitrack_tracks;
    } else if (mBuild.readMode == kTrackSeries) {
        mBuild.trackCount = static_cast<int32_t>(mSITracks.size());
    }
    settings.sub_images.clear();
    mBuild.customMultiTrack = false;
    mBuild.cropFrameTransfer = cropFrameTransfer;
    // Tests the raw readout_mode, so a track series (6) never sets this flag. Frame-transfer
    // sensors are left out here and use cropFrameTransfer.
    mBuild.cropFlag = settings.crop.IsCropModeEnabled() &&
                      settings.ChipType != kFrameTransferSensor && settings.readout_mode <= 4;
    mBuild.registerBlockFlag = settings.IsRegisterBlockReadout();
    mBuild.kineticsSubMode = mBuild.conventionalReadout != 0 ? 0 : scheme.mFKSubMode;
}

// Returns the areas for the resolved read mode; an empty list makes Build give up with
// kVariablesUnresolved. Besides the result it updates trackCount and customMultiTrack for
// multi-track, so it must run before Build sets no_subimages and before the code is composed.
std::vector<TTrackArea> TPatternGenerator::MakeReadoutRegions(const TAcqData& settings) {
    const int32_t width = settings.no_horizontal_pixels;
    const int32_t height = settings.no_vertical_pixels;
    const TImageArea full(1, height, width, 1);
    const TCropMode& crop = settings.crop;
    const TImageArea cropArea(crop.GetCropXStart(), crop.GetCropYEnd(), crop.GetCropXEnd(),
                              crop.GetCropYStart());
    const bool cropped = mBuild.cropFrameTransfer || mBuild.cropFlag;
    // Turns a single optional area into a list, so a track that could not be built ends up as the
    // empty list that Build checks for.
    const auto one = [](std::optional<TTrackArea> area) {
        return area ? std::vector<TTrackArea>{*area} : std::vector<TTrackArea>{};
    };
    switch (mBuild.readMode) {
        case kFullVerticalBinning:
            if (mAcquisitionMode == kFastKinetics) {
                const int32_t offset = mBuild.kineticsSubMode == 0 ? settings.FKOffset : 0;
                return one(BuildAreaTrack(0, settings.FKRows, settings.FKTracks, offset, full,
                                          settings.FKHBin, settings.FKVBin));
            }
            if (cropped) {
                return CreateSubImageLayout(0, 0, 1, 0, cropArea, crop.GetHorizontalBinning(),
                                            crop.GetCropXStart(), crop.GetCropXEnd(),
                                            crop.GetCropYStart(), crop.GetCropYEnd());
            }
            return CreateSubImageLayout(0, 0, 1, 0, full, settings.mFVBHBin, 0, 0, 0, 0);
        case kImage: {
            if (mAcquisitionMode == kFastKinetics) {
                int32_t offset = settings.FKOffset;
                int32_t h = settings.FKHBin;
                int32_t v = settings.FKVBin;
                // Sub-mode 1 drops the offset but keeps the binning. Otherwise a mode value of 0
                // or more drops both, reading unbinned from offset 0; a negative value leaves the
                // user's settings in force.
                if (mBuild.kineticsSubMode == 1) {
                    offset = 0;
                } else if (settings.mSchemeValues.mFKModeValue >= 0) {
                    offset = 0;
                    h = v = 1;
                }
                return one(
                    BuildAreaTrack(4, settings.FKRows, settings.FKTracks, offset, full, h, v));
            }
            if (cropped) {
                return CreateSubImageLayout(4, crop.GetVerticalBinning(), 1, 0, cropArea,
                                            crop.GetHorizontalBinning(), crop.GetCropXStart(),
                                            crop.GetCropXEnd(), crop.GetCropYStart(),
                                            crop.GetCropYEnd());
            }
            if (settings.FullResolution != 0) {
                return CreateSubImageLayout(4, 1, 1, 0, full, 1, 1, width, 1, height);
            }
            int32_t xStart = settings.FullImageHStart;
            int32_t xEnd = settings.FullImageHEnd;
            // Images read from the other end of the register come out mirrored in x.
            int32_t mirror = 0;
            // The amplifier value that reads unmirrored is 0, except for EM sensor codes on the
            // USB platform outside the Vexa Ultra family, where it is 1.
            if (!mBuild.family.isVexaUltra && settings.mbUSBPlatformProduct) {
                mirror = IsEMSensorCode(mBuild.headModel) ? 1 : 0;
            }
            if (!mBuild.family.isOvida && settings.mAmplifier != mirror) {
                // Start and end swap roles so that xStart stays the smaller one. With a width of
                // 1024, columns 1 to 100 become 925 to 1024.
                xStart = width - settings.FullImageHEnd + 1;
                xEnd = width - settings.FullImageHStart + 1;
            }
            return CreateSubImageLayout(4, settings.FullImageVBin, 1, 0, full,
                                        settings.FullImageHBin, xStart, xEnd,
                                        settings.FullImageVStart, settings.FullImageVEnd);
        }
        case kSingleTrack:
            return CreateSubImageLayout(3, settings.single_track_width, 1, settings.center_row,
                                        full, settings.SingleTrackHBin, 0, 0, 0, 0);
        case kMultiTrack: {
            if (mAcquisitionMode == kFastKinetics) {
                const TImageArea area(settings.MultiTrackHStart, settings.FKRows, width, 1);
                mBuild.trackCount =
                    GetFittingTrackCount(settings.track_height, settings.multitrack_tracks, area);
                return {};
            }
            TImageArea area(settings.MultiTrackHStart, height, settings.MultiTrackHEnd, 1);
            if (static_cast<uint8_t>(settings.MultiTrackMode) == kCustomMultiTrackByte) {
                // Custom multi-track takes its area from the Meridex size instead of the sensor,
                // and the flag later makes ComposeReadoutCode replace the whole code with a VCI
                // one.
                mBuild.customMultiTrack = true;
                area = TImageArea(1, settings.MeridexHeight, settings.MeridexWidth, 1);
            }
            // Overwrites the requested count with the fitting one; Build passes this value on as
            // no_subimages.
            mBuild.trackCount =
                GetFittingTrackCount(settings.track_height, settings.multitrack_tracks, area);
            return CreateSubImageLayout(1, settings.track_height, settings.multitrack_tracks,
                                        settings.track_offset, area, settings.MultiTrackHBin, 0, 0,
                                        0, 0);
        }
        case kRandomTrack:
            return mRandomTracks;
        case kTrackSeries:
            return mSITracks;
        default:
            return {};
    }
}

// Fills the single-letter pattern variables. The trigger flags depend on the trigger mode after
// the selector's change, and Z and Pad are computed last because they need the sizes set above.
void TPatternGenerator::ComputeGeometry(TAcqData& settings) {
    mBuild.A = settings.NoDarkColumnsLeft;
    mBuild.B = settings.NoDarkColumnsRight;
    mBuild.C = settings.no_horizontal_pixels;
    mBuild.D = settings.NoDarkRowsTop;
    mBuild.E = settings.NoDarkRowsBottom;
    mBuild.F = settings.FTStorageRows;
    mBuild.G = mBuild.conventionalReadout == 1 ? 0 : settings.EMCCDRegisterSize;
    mBuild.R = settings.no_vertical_pixels;
    mBuild.H = settings.NoOverScanLeft;
    AdjustHalfWidthImage(settings);

    // Exactly one of the three flags ends up as 1: internal by default, otherwise external, or
    // fast external for a Vexa Ultra under conventional readout.
    mBuild.INTFLAG = 1;
    mBuild.EXTFLAG = 0;
    mBuild.FASTEXTFLAG = 0;
    const int32_t trigger = mBuild.triggerMode;
    if (trigger == 1 || trigger == 6 || trigger == 7 || trigger == 8 || trigger == 11 ||
        trigger == 13) {
        mBuild.INTFLAG = 0;
        if (mBuild.family.isVexaUltra && mBuild.conventionalReadout == 1) {
            mBuild.FASTEXTFLAG = 1;
        } else {
            mBuild.EXTFLAG = 1;
        }
    }
    // Moves one column from A to H, for example A = 20, H = 0 to A = 19, H = 1. The sum S is
    // unchanged, and A > 1 ensures that at least one column is left.
    if (mBuild.bit4Enable && mBuild.H == 0 && mBuild.A > 1) {
        mBuild.H = 1;
        mBuild.A -= 1;
    }
    mBuild.BASE = GetBaseValue(settings);
    // Summed in 64 bits so that large column counts cannot overflow before the division in
    // RegisterMultiple.
    const int64_t S = int64_t{mBuild.A} + mBuild.B + mBuild.C + mBuild.H;
    mBuild.Z = RegisterMultiple(mBuild.G, S, mBuild.conventionalReadout == 1, mBuild.cropFlag);
    PadAndFill(mBuild.F, settings.FKRows + mBuild.E, mBuild.Pad, mBuild.Fill);

    if (mBuild.family.isBrenta) {
        // The searches below are case-sensitive, so the name is upper-cased first. This changes
        // the caller's settings, and the copy in mBuild is taken again to match. The cast to
        // unsigned char is needed because toupper is undefined for negative values.
        for (char& c : settings.mHeadModel) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        mBuild.headModel = settings.mHeadModel;
        if (Contains(settings.mHeadModel, "771") && Contains(settings.mHeadModel, "BR,DD")) {
            mBuild.ARC = mBuild.R;
        }
    }
}

// Compares the estimated readout time with the exposure and cycle times, then marks letter 4 as P
// or V or leaves it. It may raise the exposure in settings, which Build later hands to
// ApplyTimings. CLEARREG has to be zeroed by the caller, since the early returns do not touch it.
void TPatternGenerator::ApplyTimeBudget(TAcqData& settings, std::string& code) {
    const float Tex = settings.exposure_time;
    const float Tacc = settings.accumulate_cycle_time;
    const float Tkin = settings.kinetic_cycle_time;
    const int32_t mode = mAcquisitionMode;
    const float Tc = mode == 2 ? Tacc : mode == 0 ? settings.delay : Tkin;
    const double p = settings.data_h_shift_speed;
    const double v = settings.data_v_shift_speed;
    const TPatternBuildSettings& b = mBuild;
    // Estimate for one readout: a shift for each column of a line plus a shift for each row of
    // storage, image and dark area. The register length G is added only in the total below.
    double Tr = p * (int64_t{b.A} + b.B + b.C + b.H) + v * (int64_t{b.F} + b.R + b.D + b.E);
    if (IsMaster316()) {
        float vh = 0.0f;
        GetPatternTime("VH", vh);
        Tr += GetNoidValue(settings) * static_cast<double>(vh) + 5.0 * GetPDTTime();
    }
    const auto readout = static_cast<float>(Tr);
    const auto total = static_cast<float>(Tr + p * b.G);
    // Neither P nor V is used unless frames follow each other: mode 5 always counts, modes 2 and 3
    // only with more than one frame or accumulation.
    const bool repeat = (mode == 3 && int64_t{b.kineticSeries} * b.accumulations > 1) ||
                        (mode == 2 && b.accumulations > 1) || mode == 5;
    const bool narrowCrop = (b.cropFlag || b.cropFrameTransfer) &&
                            settings.crop.GetCropXSize() < settings.crop.GetOriginalCCDXSize();
    if (total >= Tex && total >= Tkin && total >= Tacc &&
        settings.ChipType != kFrameTransferSensor && settings.EMCCDRegisterSize != 0 &&
        settings.mAmplifier == 0 && repeat && settings.mSchemeValues.mPInhibit == 0 &&
        !narrowCrop) {
        SetLetter(code, 4, 'P');
        // Lifts the exposure to the longest of the three times: an exposure of 0.1 with a kinetic
        // cycle of 0.5 and an accumulation cycle of 0.3 becomes 0.5. The user's copy is kept in
        // step.
        if (settings.exposure_time < Tkin) {
            settings.exposure_time = settings.mUserTimes.Exposure = Tkin;
        }
        if (settings.exposure_time < Tacc) {
            settings.exposure_time = settings.mUserTimes.Exposure = Tacc;
        }
        return;
    }
    if (b.family.isOvida && b.highResolutionValue == 1) {
        return;
    }
    if ((total >= Tc || Tex >= Tc) && repeat) {
        SetLetter(code, 4, 'V');
        const int64_t clearColumns = int64_t{b.A} + b.B + b.C + b.G;
        // The clear is requested only if it fits in the exposure along with the readout. With p =
        // 0.001, 2000 columns and a readout of 3, the limit is 5: an exposure of 6 gives CLEARREG
        // 2000, one of 4 gives 0.
        mBuild.CLEARREG = Tex > p * static_cast<double>(clearColumns) + readout
                              ? static_cast<int32_t>(clearColumns)
                              : 0;
    }
}

// Starts from SINSIN and applies edits in order; a later step overwrites letters, or the whole
// code, left by an earlier one. Moving a step therefore changes which rule wins. Needs XBIN, the
// overlap flag and the geometry already in mBuild, and it writes flags, CLEARREG and sometimes
// XBIN back there.
std::string TPatternGenerator::ComposeReadoutCode(TAcqData& settings) {
    std::string code = "SINSIN";
    if (mBuild.newerControllerFlag && !mBuild.family.fvbOnlyFlag) {
        SetLetter(code, 3, 'H');
    }
    const TReadoutSchemeValues& scheme = settings.mSchemeValues;
    // A reference, not a copy: values written through mBuild further down are visible through b at
    // once.
    const TPatternBuildSettings& b = mBuild;
    const int32_t trigger = b.triggerMode;
    const int32_t mode = mAcquisitionMode;
    mBuild.CLEARREG = 0;

    if (b.readMode == kImage && scheme.mDVariant == 1 && trigger == 0 && b.XBIN == 1) {
        SetLetter(code, 4, 'D');
    }
    switch (trigger) {
        case 1:
            SetLetter(code, 2, 'E');
            break;
        case 6:
            SetLetter(code, 2, 'S');
            break;
        case 13:
            SetLetter(code, 2, 'R');
            break;
        case 7:
        case 8:
        case 11:
            SetLetter(code, 2, 'B');
            break;
        case 9:
            SetLetter(code, 2, 'E');
            SetLetter(code, 4, 'P');
            break;
        case 12:
            // Replaces the whole code, so the H and D letters set above are dropped; the steps
            // below can still edit it.
            code = "SEHPSN";
            break;
        default:
            break;
    }
    if (!b.family.fvbOnlyFlag) {
        if (!b.exposureByDifference) {
            if (b.family.isTirel || b.family.isPemrin || b.XBIN > 1) {
                SetLetter(code, 3, 'H');
            }
        } else {
            SetLetter(code, 3, 'H');
            if (trigger == 0 || trigger == 6) {
                // Only reached for exposure by difference with trigger 0 or 6; it may change the
                // exposure time as well as the code.
                ApplyTimeBudget(settings, code);
            }
        }
    }
    if (b.overlapFlag || mode == kFastKinetics) {
        SetLetter(code, 1, 'K');
        if (b.kineticsSubMode == 0 && scheme.mFKModeValue >= 0) {
            SetLetter(code, 4, 'L');
        }
        if (b.overlapFlag) {
            // Digits past the code's room are not written: such a code names no block.
            const std::string digits = std::to_string(scheme.mOverlap);
            // The number replaces everything after the third letter, including an L just set.
            // Overlap 12 turns KIHLIN into KIH12; 1234567 gives ten characters, is cut to nine and
            // ends as KIH12345#.
            code = code.substr(0, kOverlapPosition) + digits;
            if (code.size() > kMaxReadoutCodeLength) {
                code.resize(kMaxReadoutCodeLength);
                code.back() = '#';
            }
        }
    }
    if (b.readMode == kMultiTrack) {
        if (settings.multitrack_tracks > 1 && mMTDUMP > 0) {
            SetLetter(code, 4, 'M');
        }
        if (IsFrameTransferMode(mode)) {
            SetLetter(code, 3, 'H');
        }
        if (b.customMultiTrack) {
            code = b.XBIN > 1 ? "VCIH900" : "VCIN900";
        }
    }
    mBuild.randomTrackDFlag = false;
    if (b.readMode == kRandomTrack && mRandomTracks.size() > 1) {
        // The tables are built only for more than one random track. Build empties the gap and row
        // lists again before it returns.
        MakeRandomTrackTables(settings);
        SetLetter(code, 4, 'C');
        if (!b.family.isVexaUltra && scheme.mbRandomTrackD != 0 && b.conventionalReadout == 0) {
            SetLetter(code, 5, 'D');
            mBuild.randomTrackDFlag = true;
        }
    }
    if ((b.exposureByDifference || b.bit4Enable) && b.readMode == kFullVerticalBinning &&
        !b.family.isTirel && !b.family.isPemrin && mode != kFastKinetics) {
        SetLetter(code, 1, 'V');
    }
    if (IsFrameTransferMode(mode)) {
        if (b.cropFrameTransfer) {
            // Crop frame transfer starts the code afresh, so the trigger letter must be set again.
            // Full vertical binning with trigger 1 gives VEHFIN.
            code = "SIHFIN";
            if (b.readMode == kFullVerticalBinning) {
                SetLetter(code, 1, 'V');
            }
            if (trigger == 1) {
                SetLetter(code, 2, 'E');
            } else if (trigger == 6) {
                SetLetter(code, 2, 'S');
            }
            if (b.readMode == kFullVerticalBinning && b.family.isVexaUltra && b.BASE > 0) {
                SetLetter(code, 5, 'B');
            }
        } else if (trigger != 10) {
            SetLetter(code, 1, 'F');
            if (b.registerBlockFlag) {
                SetLetter(code, 5, 'S');
            }
        }
    }
    mBuild.sehpvnFlag = scheme.mSEHPVN == 1 && mode == 5 && trigger == 1 && b.readMode == kImage;
    // Tested before the SRN scheme, so when both apply the SRN letters are not set.
    if (b.sehpvnFlag) {
        code = "SEHPVN";
    } else if (b.srnSchemeFlag) {
        if (b.srnSupport != 4) {
            SetLetter(code, 1, 'S');
        }
        SetLetter(code, 3, 'H');
        if (trigger == 7 || trigger == 10 || trigger == 11) {
            SetLetter(code, 2, 'E');
        }
        SetLetter(code, 5, 'R');
    }
    if (mode != kFastKinetics && (b.readMode == kFullVerticalBinning || b.readMode == kImage) &&
        trigger == 1 && settings.GetNKValue() == 0) {
        SetLetter(code, 5, 'N');
        SetLetter(code, 6, 'K');
    }
    if (mode == 10) {
        code = "SEHTDI";
    }
    // Head reset replaces the code from every step above, including the one for mode 10.
    if (scheme.mbHeadReset == 1) {
        code = scheme.mbExposureByDifference != 0 || b.XBIN > 1 ? "CABSIN" : "CANSIN";
    }
    // Last step, so a track series overrides all other choices. It tests the raw readout_mode and
    // takes XBIN from the series' own binning, replacing the first region's value. Trigger 1 with
    // binning 2 gives CEHCDN.
    if (settings.readout_mode == kTrackSeries) {
        code = "CINCDN";
        if (trigger == 1) {
            SetLetter(code, 2, 'E');
        } else if (trigger == 6) {
            SetLetter(code, 2, 'S');
        }
        mBuild.XBIN = settings.mReadMode6Tracks.mHorizontalBinning;
        if (b.XBIN > 1) {
            SetLetter(code, 3, 'H');
        }
    }
    return code;
}

// Returns kMainProgramWritten only when the program was written and its variables resolved; on any
// other result no program is left behind. The settings are changed along the way, among them
// sub_images, no_subimages and possibly the exposure time.
int32_t TPatternGenerator::Build(TAcqData& settings) {
    if (!mLoopBlocks) {
        DropPrograms();
        return kNoProgram;
    }
    CopyBuildSettings(settings);
    settings.sub_images = MakeReadoutRegions(settings);
    // These modes count as one sub-image however the region is described; the track modes use the
    // count settled by MakeReadoutRegions.
    if (mBuild.readMode == kFullVerticalBinning || mBuild.readMode == kSingleTrack ||
        mBuild.readMode == kImage) {
        settings.no_subimages = settings.sub_images.empty() ? 0 : 1;
    } else {
        settings.no_subimages = mBuild.trackCount;
    }

    // The previous build's blocks and programs go before anything below can fail, so an early
    // return cannot leave an old program in place.
    mLoopBlocks->Flush();
    DropPrograms();
    TPortConverterHolder converter(&settings);
    converter.EnsureConverter();
    ComputeGeometry(settings);

    mBuild.overlapFlag = settings.mSchemeValues.mOverlap > 0;
    // A speed index out of range falls back to channel 0, and the channel is then clamped because
    // it indexes mADChannel below.
    const int32_t channel =
        settings.readout_index >= 0 && settings.readout_index < TAcqData::kMaxCombinedSpeeds
            ? settings.readout_channel[settings.readout_index]
            : 0;
    mBuild.currentPatternList = std::clamp(channel, 0, kPatternLists - 1);
    if (settings.sub_images.empty()) {
        // Without a readout region the program would read an area nobody gave it.
        if (OrvelLog::Record record{OrvelLog::Severity::error, "Build", __LINE__}) {
            record << "Read mode " << mBuild.readMode << " has no readout region\n";
        }
        mRandomTrackGaps.clear();
        mRandomTrackRows.clear();
        return kVariablesUnresolved;
    }
    // The binning of the first region stands for all of them. front() relies on the empty check
    // above, and XBIN must be set before the code is composed, as several letters depend on it.
    mBuild.XBIN = settings.sub_images.front().horizontal_bin;
    mBuild.YBIN = settings.sub_images.front().vertical_bin;
    mBuild.PIPE = settings.mADChannel[mBuild.currentPatternList].mPipeLine;
    mBuild.RESTORE = 5;
    SetupTrackTable(settings);

    const std::string code = ComposeReadoutCode(settings);
    mBuild.composedCode = code;
    const TTrigger* entry = nullptr;
    // The first master block whose name matches wins, ignoring case; later duplicates are not
    // reached.
    for (int32_t position = 0; position < GetMasterCount() && entry == nullptr; ++position) {
        if (PatternText::EqualsIgnoringCase(GetMasterName(position), code)) {
            entry = GetMasterEntry(position);
        }
    }
    if (entry == nullptr) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning, "Build", __LINE__}) {
            record << "No master block " << code << "\n";
        }
        mRandomTrackGaps.clear();
        mRandomTrackRows.clear();
        return kNoProgram;
    }
    // Loop levels count from 1 and empty ones are skipped. Each block is copied, so the build owns
    // its own and the master entry stays unchanged for the next build.
    for (int32_t n = 1; n <= entry->GetLoopBlockCount(); ++n) {
        if (const TLoopBlock* const loopBlock = entry->GetLoopBlockPtr(n)) {
            mLoopBlocks->Add(std::make_unique<TLoopBlock>(*loopBlock));
        }
    }

    int32_t result = WriteMainProgram();
    ComputeRegisterBlocks(settings);
    ComputeCropFills(settings);
    ComputeShortExposureCounts(settings);
    // The call stands first in the condition so that variables are resolved even if the main
    // program failed. Its own failure replaces only a success, so an earlier error code is kept.
    if (!ResolvePatternVariables(settings) && result == kMainProgramWritten) {
        result = kVariablesUnresolved;
    }

    mBuild.etfastValue = settings.mSchemeValues.mETFAST;
    mBuild.lastTopRow = settings.sub_images.back().top;
    // Uses the exposure time as ApplyTimeBudget may have raised it, so this has to come after the
    // code is composed.
    ApplyTimings(settings.exposure_time, settings.delay, settings.accumulate_cycle_time,
                 settings.kinetic_cycle_time, settings.FKExposureTime, settings.mUserTimes.Delay);
    mBuild.readoutKey = code;
    mRandomTrackGaps.clear();
    mRandomTrackRows.clear();
    if (result != kMainProgramWritten) {
        // Only the programs are dropped on failure; the timings and the readout key set above
        // remain.
        DropPrograms();
    }
    return result;
}
