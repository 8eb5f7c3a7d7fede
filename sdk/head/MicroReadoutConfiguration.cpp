// The readout configuration phase of the acquisition preparation: shutter, gate timing and
// gate stepping (command 25), photon counting, the FPGA's amplifier, top-out and defect
// correction, and the row-by-row readout sequence of the sub-images (command 9). The sequence is
// built from scaled copies of the settings' sub-images in a buffer of its own call, so the
// settings never change and cameras never share a buffer.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "device/Device.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "settings/AcqData.h"
#include "settings/DDGSettings.h"
#include "settings/PhotonCounting.h"
#include "settings/RegionReadout.h"

namespace {

// Turns the settings of an acquisition into device calls and mailbox commands.
// WriteReadoutConfiguration runs the steps in order, and a gate timing failure stops it before the
// later ones. The steps read the mode from mAcquisitionPlan and the layout from mLayout, and they
// leave mLayout.imageWidth and mReadoutRows behind as results. WriteRegionReadoutSequence does its
// arithmetic in 64 bits and narrows after range checks or clamps, so oversized settings end in an
// error code rather than a wrapped number.
constexpr uint32_t kGateSteppingCommand = 25;
constexpr uint32_t kEmptyReadout = 20015;
constexpr int32_t kNoStepping = 100;
constexpr int32_t kDelayGeneratorOperationMode = 5;
constexpr int32_t kFrameAveragingMode = 6;  // the acquisition memory's frame averaging

// A region scaled by the slow vertical speed factor f: rows f times as many, binning f times as
// deep.
bool ScaleRegion(TTrackArea& area, int64_t f) {
    const int64_t top = int64_t{area.top} * f;
    // Rows count from 1, so the bottom row maps to the first row of its scaled group and the top
    // row to the last of its own. With f = 4, rows 3 to 4 become 9 to 16: eight rows for two.
    const int64_t bottom = (int64_t{area.bottom} - 1) * f + 1;
    const int64_t bin = int64_t{area.vertical_bin} * f;
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    // The check comes before the first assignment, so a refused area keeps its old values. A
    // bottom of 0 with f = 4 gives -3 and is refused.
    if (top > kLimit || bottom > kLimit || bin > kLimit || bottom < 1) {
        return false;
    }
    area.top = static_cast<int32_t>(top);
    area.bottom = static_cast<int32_t>(bottom);
    area.vertical_bin = static_cast<int32_t>(bin);
    return true;
}

// A delay-generator time as the device takes it; the picoseconds carry no sign.
double Picoseconds(const TDDGTime& time) {
    return static_cast<double>(static_cast<uint64_t>(time.Get()));
}

// Whole nanoseconds of a gate time in seconds, rounded up past a 0.1 ps allowance; NaN and
// negative times give 0 and times past the word's range saturate.
uint32_t Nanoseconds(float seconds) {
    // The subtraction takes off 0.1 ns, so float noise just above a whole number does not cost an
    // extra nanosecond: 5.05 ns becomes 4.95 and gives 5, while 5.2 ns becomes 5.1 and gives 6.
    const double nanoseconds = std::ceil((static_cast<double>(seconds) - 1e-10) * 1e9);
    // The negated comparison is what catches NaN, for which a plain test for <= 0 would be false.
    if (!(nanoseconds > 0.0)) {
        return 0;
    }
    constexpr double kLargest = std::numeric_limits<int32_t>::max();
    // The limit is applied before the cast because converting a double outside the integer's range
    // is undefined.
    return static_cast<uint32_t>(std::min(nanoseconds, kLargest));
}

bool FitsGeometry(int64_t value) {
    return value >= 0 && value <= 65535;
}

}  // namespace

uint32_t Micro::WriteReadoutConfiguration(TAcqData& settings, bool& ended) {
    // Only a gate timing failure sets this flag; a failure of the readout sequence shows in the
    // returned code alone.
    ended = false;
    if (!mbEMCCDHead) {
        ApplyShutterSettings(settings);
    }
    if (const uint32_t gate = WriteGateTiming(settings); gate != kSuccess) {
        ended = true;
        return gate;
    }
    if (TPhotonCounting* const counting = settings.GetPhotonCounting()) {
        const bool countingMode = settings.PhotonCountingCCD != 0 ||
                                  settings.SystemOperation == kDelayGeneratorOperationMode;
        const int32_t mode = mAcquisitionPlan.acquisitionMode;
        // The call is made with false too, so counting is switched off for a plan in another mode:
        // PhotonCountingCCD = 1 with mode 4 gives false.
        counting->SetEnabled(countingMode && (mode == 2 || mode == 3 || mode == 6));
        // The result is not used: a head that did not take the thresholds keeps them marked
        // changed and gets them at the next preparation.
        IMicroSlotTables* const tables = GetMicroSlotTables();
        if (IPhotonCountingCamera* const camera =
                tables != nullptr ? tables->GetPhotonCountingCamera(miCameraIndex) : nullptr) {
            // The thresholds are read back register by register.
            const OrvelUtility::TAutoOrvelCriticalSection transaction(I2CTransactionLock());
            counting->ApplyToHead(*camera);
        }
    }
    WriteFPGAReadoutSettings(settings);
    // The width is in binned pixels, and a remainder is dropped: columns 1 to 1024 give 256 with a
    // bin of 4 and 341 with a bin of 3. There must be at least one sub-image, and its horizontal
    // bin must not be 0.
    mLayout.imageWidth = static_cast<int32_t>(
        (int64_t{settings.sub_images.front().right} - settings.sub_images.front().left + 1) /
        settings.sub_images.front().horizontal_bin);
    return WriteRegionReadoutSequence(settings);
}

uint32_t Micro::WriteGateTiming(TAcqData& settings) {
    uint32_t stepping = 0;
    Device* const device = mp_device.get();
    const TDDGSettings& ddg = settings.mDDGSettings;
    const bool delayGenerator = settings.SystemOperation == kDelayGeneratorOperationMode &&
                                HasExternalDelayGenerator(miCameraIndex);
    const uint8_t integrateOnChip = ddg.GetIOC().IsEnabled() ? 1 : 0;
    const uint8_t timeCalibration = ddg.GetTimeCalibrationMode() ? 1 : 0;
    // Sets the captured stepping flag, so it has to run before SetFrameLimitMode and command 25,
    // which both pass that flag on.
    const auto stepSequence = [&]() {
        const TDDGStepSequence& steps = ddg.GetWidthSteps();
        if (steps.GetMode() != kNoStepping) {
            double first = 0.0;
            double second = 0.0;
            steps.GetCoefficients(steps.GetMode(), first, second);
            device->SetDDGStepFunction(static_cast<uint32_t>(steps.GetMode()), first, second);
            stepping = 1;
        } else {
            device->SetDDGStepFunction(0, 0.0, 0.0);
        }
    };
    const auto noGate = [&]() {
        device->SetDDGGateTimes(0.0, 0.0, 0, 0);
        device->SetDDGStepFunction(0, 0.0, 0.0);
    };
    if (device != nullptr) {
        // The head type is tested first, so on a USB Quell head the Quell setting plays no part.
        if (IsUSBQuell()) {
            if (delayGenerator) {
                // The head takes the gate width first and its delay second.
                const TDDGChannelTiming& gate = ddg.GetGate().GetTimes();
                device->SetDDGGateTimes(Picoseconds(gate.width), Picoseconds(gate.delay),
                                        integrateOnChip, timeCalibration);
                stepSequence();
            } else {
                noGate();
            }
        } else if (settings.Quell == 1) {
            // The operation mode alone decides here, without asking for an external delay
            // generator. The delay goes first and the width second, the reverse of the branch
            // above.
            if (settings.SystemOperation == kDelayGeneratorOperationMode) {
                device->SetDDGGateTimes(settings.mClassicGateDelay, settings.mClassicGateWidth,
                                        integrateOnChip, timeCalibration);
                stepSequence();
            } else {
                noGate();
            }
        } else if (delayGenerator) {
            const uint32_t step = Nanoseconds(settings.gate_step);
            device->SetDDGGateSteps(Nanoseconds(settings.gate_delay), step,
                                    Nanoseconds(settings.gate_width));
            // The rounded step decides, not the setting: a gate_step of 0.05 ns falls below the
            // allowance, becomes 0 and means no stepping.
            stepping = step != 0 ? 1 : 0;
        } else {
            device->SetDDGGateSteps(0, 0, 0);
        }
        device->SetTriggerMode(settings.trigger_source);
        // Under frame averaging the device reports the averaged images, otherwise every frame;
        // gate stepping has the device advance the delay generator image by image.
        device->SetEventReportMode(settings.mAveragingMode == kFrameAveragingMode ? 1 : 0);
        device->SetFrameLimitMode(stepping);
    }
    TMailboxRecord reply;
    // The command goes out without a device as well, with stepping still 0.
    return ExecuteMailboxCommand({kGateSteppingCommand, stepping, 0, 0}, reply);
}

void Micro::WriteFPGAReadoutSettings(TAcqData& settings) {
    // Starting from success lets heads that skip the amplifier step reach the defect correction,
    // while a failed amplifier write keeps it from running.
    uint32_t result = kSuccess;
    if (IsProductID17Head()) {
        const int32_t kind = settings.GetAmplifierType(settings.mAmplifier);
        result = writeAmplifierTypeToFPGA(kind);
        WriteTopoutValueToFPGA(kind == TAcqData::kEMAmplifier ? settings.mTopoutValueEM
                                                              : settings.mTopoutValueConventional);
    }
    if (IsVexaUltraOrKolmL() && result == kSuccess) {
        uint16_t enable = settings.mColumnCorrectionEnabled;
        if (!TDefectCorrection::IsWithinLimits(settings)) {
            // The local copy is cleared, not the setting. SetEnable still runs with 0, which turns
            // the correction off, and the correction data is then not sent.
            enable = 0;
        }
        mDefectCorrection.SetEnable(enable, *this);
        if (enable != 0) {
            mDefectCorrection.WriteDefectCorrectionToFPGA(settings, *this);
        }
    }
    if (IsVexaUltraHead()) {
        WriteADCMuxSelectToFPGA();
    }
}

uint32_t Micro::WriteRegionReadoutSequence(TAcqData& settings) {
    const int64_t f = settings.FakeSlowVerticalSpeedFactor;
    int64_t columns = settings.no_horizontal_pixels;
    // The slow speed factor multiplies rows and vertical dummies but not columns, matching what
    // ScaleRegion does to the regions.
    int64_t rows = int64_t{settings.no_vertical_pixels} * f;
    const int64_t topDummy = int64_t{settings.top_dummy_pixels} * f;
    const int64_t bottomDummy = int64_t{settings.bottom_dummy_pixels} * f;
    int64_t leftDummy = settings.left_dummy_pixels;
    int64_t rightDummy = settings.right_dummy_pixels;
    const TTrackArea& first = settings.sub_images.front();

    std::vector<TTrackArea> regions;
    int32_t readMode = settings.readout_mode;
    if (mAcquisitionPlan.acquisitionMode == 4) {
        const int64_t h = mLayout.fkHeight;
        const int64_t n = mLayout.fkSubFrames;
        // The region holds n blocks of h rows and ends h rows below the top of the sensor. With
        // 1024 rows, h = 100 and n = 5, bottom is 425 and top is 924, which is 500 rows. With h =
        // 200 bottom would be -175, so the layout is refused.
        const int64_t bottom = int64_t{settings.no_vertical_pixels} - h * (n + 1) + 1;
        const int64_t top = bottom + h * n - 1;
        if (h < 1 || n < 1 || bottom < 1 || top > settings.no_vertical_pixels) {
            mReadoutRows = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
            return kEmptyReadout;
        }
        TTrackArea region{first.left,
                          static_cast<int32_t>(top),
                          first.right,
                          static_cast<int32_t>(bottom),
                          settings.FKReadMode != 0 ? 1 : first.vertical_bin,
                          first.horizontal_bin};
        if (!ScaleRegion(region, f)) {
            return kEmptyReadout;
        }
        regions.push_back(region);
        // This value goes to RegionReadoutSequence; the final write still passes the settings' own
        // readout_mode.
        readMode = 1;
    } else {
        regions = settings.sub_images;
        for (TTrackArea& region : regions) {
            if (!ScaleRegion(region, f)) {
                return kEmptyReadout;
            }
        }
    }
    if (mLayout.leadingRow) {
        TTrackArea& leading = regions.front();
        if (mLayout.readMode == 4) {
            int32_t left = 0;
            int32_t right = 0;
            GetPhotonCountingColumnShift(settings, left, right);
            // The column shift may be negative, so the dummy count is held at 1 or more.
            leftDummy = std::max<int64_t>(leftDummy + left, 1);
            rightDummy = std::max<int64_t>(rightDummy + right, 1);
            if (settings.FullResolution != 0) {
                // One more row is read at the top, or one scaled row of f in mode 4: with f = 4,
                // 4096 rows become 4100.
                const int64_t step = mAcquisitionPlan.acquisitionMode == 4 ? f : 1;
                rows += step;
                leading.top =
                    static_cast<int32_t>(std::min<int64_t>(leading.top + step, INT32_MAX));
            } else if (mAcquisitionPlan.acquisitionMode == 4) {
                // The region grows by one bin and the readout must hold a further bin above it.
                // With f = 1, 1024 rows and a bin of 10, a top of 1014 becomes 1024 and rows
                // becomes 1034.
                const int64_t top = int64_t{leading.top} + leading.vertical_bin;
                leading.top = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
                rows = std::max(rows, top + leading.vertical_bin);
            } else {
                // The top is set from the full image, not from the region. With f = 1 and 1024
                // rows, an end of 1024 and a bin of 2 give 1026 rows, while an end of 512 gives a
                // top of 514 and leaves rows at 1024.
                const int64_t top = int64_t{settings.FullImageVEnd} + settings.FullImageVBin;
                leading.top = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
                if (top > settings.no_vertical_pixels) {
                    rows = top;
                }
            }
        } else {
            leftDummy += settings.EMCCDRegisterSize;
        }
    }
    // Stored before the geometry check, so a refused geometry has still updated it; the clamp
    // keeps the cast in range.
    mReadoutRows = static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
    if (!FitsGeometry(columns) || !FitsGeometry(rows) || !FitsGeometry(topDummy) ||
        !FitsGeometry(bottomDummy) || !FitsGeometry(leftDummy) || !FitsGeometry(rightDummy)) {
        return kEmptyReadout;
    }
    const TRegionReadoutGeometry geometry{
        static_cast<int32_t>(columns),   static_cast<int32_t>(rows),
        static_cast<int32_t>(topDummy),  static_cast<int32_t>(bottomDummy),
        static_cast<int32_t>(leftDummy), static_cast<int32_t>(rightDummy)};
    const std::vector<uint32_t> sequence =
        RegionReadoutSequence(geometry, regions, readMode, settings.mode);
    // An empty sequence is reported as an error and nothing is sent to the head.
    if (sequence.empty()) {
        return kEmptyReadout;
    }
    return WriteMicroDataBlock(sequence, static_cast<uint32_t>(settings.readout_mode));
}
