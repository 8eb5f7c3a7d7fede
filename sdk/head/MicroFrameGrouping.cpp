// Frame grouping: how many frames the head sends in one transfer and how many the acquisition
// has, written to the control device with the two whole-512-byte flags, and the predicates that
// say which heads group frames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "device/Device.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/ReadoutSchemeSelector.h"

namespace {

constexpr uint16_t kFirstGroupingFirmwareBuild = 149;
constexpr uint32_t kFirstGroupingDriverBuild = 1039;
constexpr uint32_t kLargestGroup = 16383;
constexpr double kGroupingPeriod = 0.01;
constexpr uint8_t kGroupRegister = 144;
constexpr uint8_t kGroupLowRegister = 145;
constexpr uint8_t kFramesRegister = 146;
constexpr uint8_t kFramesLowRegister = 147;
constexpr uint64_t kTransferAlignment = 512;

TReadoutSchemeSelector SchemeSelector(const TAcqData& settings, int32_t acquisitionMode) {
    return TReadoutSchemeSelector(settings.mSRDumpCapability != 0, settings.GetSRNSupport(),
                                  acquisitionMode, settings.trigger_source, settings.readout_mode,
                                  settings.mSRNPermitted, settings.mSRDump != 0,
                                  settings.IsCropFrameTransferMode());
}

uint64_t Smaller(uint64_t a, uint64_t b) {
    return std::min(a, b);
}

// Frames a group may span for the time `t` of one frame, or nullopt-like 0 when not computed.
uint64_t FramesForPeriod(double period, double t, bool roundUp) {
    if (t > period) {
        return 1;
    }
    const double q = period / t;
    const double frames = roundUp ? std::ceil(q) : std::trunc(q);
    return frames >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(frames);
}

}  // namespace

bool Micro::SupportsFrameGrouping() const {
    const int32_t boardId = GetFrontEndBoardId();
    return (IsUSBPlatformProduct() && boardId >= 3) || (IsProductID1() && boardId >= 5);
}

bool Micro::HasRecentFrontEndBoard() const {
    return SupportsFrameGrouping();
}

bool Micro::HasWideFrameGroupingRegisters() const {
    if (!IsUSB()) {
        return true;
    }
    if (IsYsoltCCD() || IsKolmXL() || IsKolmL()) {
        return true;
    }
    if (IsVexaUltra()) {
        const int32_t boardId = GetFrontEndBoardId();
        return boardId >= 7 || (boardId == 6 && GetFrontEndRevision() >= 16);
    }
    return false;
}

bool Micro::CanGroupFrames() const {
    uint16_t version = 0;
    uint16_t build = 0;
    GetStoredHeadFirmwareVersion(miCameraIndex, version, build);
    if (!IsUSB() && build < kFirstGroupingFirmwareBuild) {
        return false;
    }
    const uint32_t driverBuild = GetStoredDriverVersion(miCameraIndex) & 0xFFFFu;
    return driverBuild >= kFirstGroupingDriverBuild || SupportsFrameGrouping();
}

bool Micro::HasFirmwareFeature() const {
    return CanGroupFrames();
}

uint32_t Micro::WriteFrameGrouping(const TAcqTimings& timings, const TAcqData& settings) {
    mbFramesPastTheHeadsCount = false;
    uint16_t version = 0;
    uint16_t build = 0;
    GetStoredHeadFirmwareVersion(miCameraIndex, version, build);
    if (build < kFirstGroupingFirmwareBuild && !IsUSB()) {
        return 1;
    }
    const auto mode = static_cast<uint32_t>(mAcquisitionPlan.acquisitionMode);
    const uint64_t pixels = GetStoredImagePixels();
    const uint64_t accumulations = mAcquisitionPlan.accumulations;
    const uint64_t series = mAcquisitionPlan.numberOfImages;
    const double t = mode == 0 ? timings.Delay : timings.AccumulateCycle;
    const bool timed = pixels > 0 && t > 0.0;
    const uint64_t limit = miTimingCountLimit > 0 ? static_cast<uint64_t>(miTimingCountLimit) : 0;
    uint64_t n = 1;

    const uint32_t driverBuild = GetStoredDriverVersion(miCameraIndex) & 0xFFFFu;
    if (driverBuild >= kFirstGroupingDriverBuild) {
        // The DMA limit only means something for a frame of pixels.
        uint64_t dmaLimit = std::numeric_limits<uint64_t>::max();
        if (pixels > 0) {
            const double frames = std::trunc(miDMASize / 4.0 / static_cast<double>(pixels));
            const int32_t shift = std::clamp(mAcquisitionPlan.timingShift, 0, 31);
            dmaLimit = frames > 0.0 ? static_cast<uint64_t>(std::min(frames, 4.0e9)) << shift : 0;
        }
        if (limit != 0 && dmaLimit > limit) {
            dmaLimit = limit;
        }
        if (timed) {
            n = Smaller(FramesForPeriod(mTimingStep, t, false), dmaLimit);
        }
        const TReadoutSchemeSelector selector =
            SchemeSelector(settings, static_cast<int32_t>(mode));
        switch (mode) {
            case 0:
            case 7:
                break;
            case 2:
                n = Smaller(n, accumulations);
                break;
            case 3:
                n = Smaller(n, series);
                break;
            case 5:
                n = selector.UsesSRNScheme() ? 1 : n;
                break;
            case 6:
                n = Smaller(n,
                            settings.TimeScanAcqMode == 1 ? series * accumulations : accumulations);
                break;
            case 9:
                n = Smaller(dmaLimit, series);
                break;
            default:
                n = 1;
                break;
        }
        n = std::max<uint64_t>(n, 1);
    }

    if (SupportsFrameGrouping()) {
        n = WriteFrameGroupRegisters(settings, n, timed, t);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

uint64_t Micro::WriteFrameGroupRegisters(const TAcqData& settings, uint64_t n, bool timed,
                                         double t) {
    mTimingStep = static_cast<float>(kGroupingPeriod);
    uint64_t groupLimit = kLargestGroup;
    if (miTimingCountLimit > 0 && static_cast<uint64_t>(miTimingCountLimit) < kLargestGroup) {
        groupLimit = static_cast<uint64_t>(miTimingCountLimit);
    }
    if (timed) {
        n = Smaller(FramesForPeriod(kGroupingPeriod, t, true), groupLimit);
    }
    const auto mode = static_cast<uint32_t>(mAcquisitionPlan.acquisitionMode);
    const TReadoutSchemeSelector selector = SchemeSelector(settings, static_cast<int32_t>(mode));
    n = std::max<uint64_t>(n, 1);
    const uint64_t pixels = GetStoredImagePixels();
    const uint64_t accumulations = mAcquisitionPlan.accumulations;
    const uint64_t series = mAcquisitionPlan.numberOfImages;

    uint64_t frames = 1;
    bool untilAborted = false;
    switch (mode) {
        case 2:
            frames = accumulations;
            break;
        case 3:
            frames = series * accumulations;
            break;
        case 5:
        case 7:
            frames = 0;
            untilAborted = true;
            if (UsesFrameCounterWrap() || selector.UsesSRNScheme()) {
                n = 1;
            }
            break;
        case 6:
            frames = settings.TimeScanAcqMode == 1 ? series * accumulations : accumulations;
            break;
        case 10:
            frames = series;
            break;
        default:
            frames = 1;
            n = 1;
            break;
    }
    // A group never exceeds what the registers hold.
    n = Smaller(n, groupLimit);
    // A kinetic gate-step series gets the next kinetic's delay-generator times once the frames of
    // a kinetic are in: a group spanning kinetics would hold them back past the next trigger.
    if (IsKineticGateStepping()) {
        n = Smaller(n, std::max<uint64_t>(accumulations, 1));
    }
    n = std::max<uint64_t>(n, 1);

    uint64_t remainder = 0;
    if (n != 1 && !untilAborted) {
        n = std::max<uint64_t>(Smaller(n, frames), 1);
        remainder = frames % n;
    }
    uint64_t frameLength = pixels;
    if (mbMetaData && mp_device) {
        frameLength = ((pixels + 1) & ~uint64_t{1}) + (mp_device->GetMetaDataBlockSize() >> 1);
    }
    const uint64_t groupBytes = frameLength * n * 2;
    const uint64_t lastBytes = frameLength * 2 * remainder;
    const bool fullGroupFlag = groupBytes % kTransferAlignment == 0;
    const bool lastGroupFlag =
        (untilAborted ? 0 : frames % n) == 0 ? fullGroupFlag : lastBytes % kTransferAlignment == 0;

    const bool wide = HasWideFrameGroupingRegisters();
    // A count the registers cannot hold saturates: wrapping to 0 would mean "until aborted". The
    // head would then send that many frames and stop, short of the series, which the preparation
    // therefore refuses.
    const uint64_t frameLimit = wide ? 0xFFFFFFFFu : 0xFFFFu;
    const auto framesWord = static_cast<uint32_t>(Smaller(frames, frameLimit));
    // A series of single frames (mode 9) is counted as one frame. A USB head takes no parameter
    // block that could tell it the series, so it stops after that frame: a longer series would
    // be waited for until it counted as stalled, and the preparation refuses it as well.
    const bool singleFramesPastOne = mode == 9 && series > 1 && IsUSB();
    mbFramesPastTheHeadsCount = !untilAborted && (frames > frameLimit || singleFramesPastOne);
    const auto group = static_cast<uint32_t>(n);
    mFramesInAcquisition = framesWord;
    const uint8_t flags =
        static_cast<uint8_t>((fullGroupFlag ? 0x80 : 0) | (lastGroupFlag ? 0x40 : 0));
    if (wide) {
        const uint8_t groupBlock[] = {
            kGroupRegister, static_cast<uint8_t>(group), static_cast<uint8_t>(group >> 8),
            static_cast<uint8_t>(group >> 16), static_cast<uint8_t>((group >> 24) | flags)};
        const uint8_t framesBlock[] = {kFramesRegister, static_cast<uint8_t>(framesWord),
                                       static_cast<uint8_t>(framesWord >> 8),
                                       static_cast<uint8_t>(framesWord >> 16),
                                       static_cast<uint8_t>(framesWord >> 24)};
        I2CBlockWrite(kControlDevice, groupBlock);
        I2CBlockWrite(kControlDevice, framesBlock);
    } else {
        I2CWrite(kControlDevice, kGroupRegister,
                 static_cast<uint8_t>(((group >> 8) & 0x3F) | flags));
        I2CWrite(kControlDevice, kGroupLowRegister, static_cast<uint8_t>(group));
        I2CWrite(kControlDevice, kFramesRegister, static_cast<uint8_t>(framesWord >> 8));
        I2CWrite(kControlDevice, kFramesLowRegister, static_cast<uint8_t>(framesWord));
    }
    return n;
}
