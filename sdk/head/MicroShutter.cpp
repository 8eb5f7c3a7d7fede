// Shutter control: applying the settings' shutter record to the head (control byte, the readout
// pattern's shutter waits and head command 22), and switching the shutters around an acquisition
// in the two modes where the head controller itself opens and closes them. The switch runs on
// device threads, so it works on one consistent copy of what was applied.
#include <cmath>
#include <limits>

#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/PatternGeneratorTimings.h"
#include "util/Clock.h"

namespace {

constexpr uint8_t kRegisterShutter = 54;
constexpr uint32_t kCommandShutter = 22;
constexpr uint8_t kExternalShutterBit = 128;

bool IsSwitchedMode(uint8_t mode) {
    return mode == 4 || mode == 5;
}

// Seconds to whole milliseconds, truncated after adding `rounding`; NaN and negative times give 0
// and times beyond the 32-bit range its top.
uint32_t SaturatedMilliseconds(double seconds, double rounding) {
    const double milliseconds = seconds * 1000.0 + rounding;
    if (!(milliseconds > 0.0)) {
        return 0;
    }
    constexpr double kTop = static_cast<double>(std::numeric_limits<uint32_t>::max());
    return milliseconds >= kTop ? std::numeric_limits<uint32_t>::max()
                                : static_cast<uint32_t>(milliseconds);
}

// Control value of head command 22 for the shutter mode (the mode-1 bytes choose its parts).
uint32_t CommandValueOf(const TShutterSettings& shutter, uint8_t readMode,
                        int32_t acquisitionMode) {
    const bool automatic = readMode == 0 || acquisitionMode == 4 || acquisitionMode == 10;
    uint32_t value = 0;
    switch (shutter.mode) {
        case 2:
            value = 7;
            break;
        case 0:
        case 4:
        case 5:
            value = automatic ? 5 : 1;
            break;
        case 1:
            value = shutter.custom_bg_mode == 2 ? 2 : 0;
            if (shutter.secondary_mode == 2) {
                value |= 5;
            } else if (shutter.secondary_mode == 0) {
                value |= automatic ? 5 : 1;
            }
            break;
        default:
            break;
    }
    if (shutter.type == 1) {
        value |= 8;
    }
    return value;
}

// Line bits of one shutter line in the switched modes.
uint8_t SwitchedLineBits(uint8_t mode, uint8_t type, uint8_t readMode, bool open) {
    if (!IsSwitchedMode(mode)) {
        return Micro::ShutterLineBits(mode, type, readMode);
    }
    if (mode == 5 || readMode == 0) {
        return (open && type == 1) || (!open && type != 1) ? 2 : 1;
    }
    if (open) {
        return type != 1 ? 4 : 0;
    }
    return type == 1 ? 1 : 2;
}

}  // namespace

uint8_t Micro::ShutterLineBits(uint8_t mode, uint8_t type, uint8_t readMode) {
    const bool typeOne = type == 1;
    if (mode == 3 || IsSwitchedMode(mode)) {
        return typeOne ? 1 : 2;
    }
    if (mode == 1 || mode == 2 || readMode == 0) {
        return typeOne ? 2 : 1;
    }
    return typeOne ? 0 : 4;
}

void Micro::SetPreparedModes(int32_t acquisitionMode, int32_t readMode) {
    const std::lock_guard lock(mShutterMutex);
    mPreparedAcquisitionMode = acquisitionMode;
    mPreparedReadMode = readMode;
}

void Micro::NoteAcquisitionTimings(const TAcqTimings& timings) {
    const std::optional<float> startUpTime = ReadoutStartUpTime();
    const std::lock_guard lock(mShutterMutex);
    mShutterDelay = timings.Delay;
    mShutterExposure = timings.Exposure;
    mStartUpTime = startUpTime;
}

// The start-up time GetStartUpTime reports for the readout program as last built: the whole
// program's (loop level 3), none where the pattern file declares no such time or the program
// gives a negative one. The set-up's pattern build and the preparation keep it for the opening
// switch, which runs on device threads and so must neither ask the API (that would prepare the
// acquisition again) nor touch the generator.
std::optional<float> Micro::ReadoutStartUpTime() {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TAcqData* const settings =
        tables != nullptr ? tables->GetSettings(miCameraIndex) : nullptr;
    IPatternGeneratorTimings* const timings = GetPatternTimings();
    if (settings == nullptr || settings->mbSupportsStartUpTime == 0 || timings == nullptr) {
        return std::nullopt;
    }
    const float seconds = timings->GetStartUpTime(IPatternGeneratorTimings::kStartUpLevel, "");
    return seconds >= 0.0f ? std::optional<float>(seconds) : std::nullopt;
}

Micro::TShutterState Micro::ShutterSnapshot() const {
    const std::lock_guard lock(mShutterMutex);
    return {mShutter,          mShutterReadMode, mbExternalShutter, mPreparedAcquisitionMode,
            mPreparedReadMode, mShutterDelay,    mShutterExposure,  mStartUpTime};
}

uint32_t Micro::ApplyShutterSettings(TAcqData& settings) {
    {
        const std::lock_guard lock(mShutterMutex);
        mShutter = settings.shutter;
        mShutterReadMode = settings.readout_mode;
        mbExternalShutter = (settings.mbExternalShutterControl & 1) != 0;
    }
    const TShutterState state = ShutterSnapshot();
    const TShutterSettings& shutter = state.shutter;
    if (mbEMCCDHead) {
        IPatternGeneratorProgram* const generator = GetPatternGenerator();
        if (generator != nullptr) {
            generator->SetShutterTimes(0.0f, 0.0f);
            if (IsSwitchedMode(shutter.mode)) {
                generator->SetShutterTimes(0.0f, 0.0f);
            } else if (shutter.mode == 0) {
                generator->SetShutterTimes(shutter.opening_time, shutter.closing_time);
            }
        }
        uint8_t control = ShutterLineBits(shutter.mode, shutter.type, state.readMode);
        if (state.externalShutter) {
            control = static_cast<uint8_t>(
                control | kExternalShutterBit |
                (ShutterLineBits(shutter.ext_mode, shutter.ext_type, state.readMode) << 4));
        }
        I2CWrite(kControlDevice, kRegisterShutter, control);
    }
    TMailboxRecord command;
    TMailboxRecord reply;
    command.command = kCommandShutter;
    command.p1 = CommandValueOf(shutter, state.readMode, state.acquisitionMode);
    command.p2 = SaturatedMilliseconds(shutter.opening_time, 0.5);
    command.p3 = SaturatedMilliseconds(shutter.closing_time, 0.5);
    return ExecuteMailboxCommand(command, reply);
}

uint32_t Micro::WriteShutterControl(bool open) {
    const TShutterState state = ShutterSnapshot();
    const TShutterSettings& shutter = state.shutter;
    if (!IsSwitchedMode(shutter.mode) && !IsSwitchedMode(shutter.ext_mode)) {
        return kSuccess;
    }
    uint8_t control = SwitchedLineBits(shutter.mode, shutter.type, state.readMode, open);
    if (state.externalShutter) {
        control = static_cast<uint8_t>(
            control | kExternalShutterBit |
            (SwitchedLineBits(shutter.ext_mode, shutter.ext_type, state.readMode, open) << 4));
    }
    if (open) {
        double wait = static_cast<double>(shutter.opening_time) * 1000.0;
        if (state.startUpTime) {
            const double startUp = *state.startUpTime;
            double shortening =
                state.preparedReadMode == 0 ? startUp * 2000.0 + startUp : startUp * 1000.0;
            if (IsVexaUltra()) {
                shortening *= 2.0;
            }
            if (shortening > 0.0 && shortening < wait) {
                wait -= shortening;
            }
        }
        I2CWrite(kControlDevice, kRegisterShutter, control);
        SleepAtLeast(SaturatedMilliseconds(wait / 1000.0, 0.0));
        return kSuccess;
    }
    double wait = static_cast<double>(shutter.closing_time) * 1000.0;
    const double delay = (static_cast<double>(state.delay) - state.exposure) * 1000.0;
    if (state.preparedReadMode != 0 && wait > delay) {
        wait -= delay;
    }
    SleepAtLeast(SaturatedMilliseconds(wait / 1000.0, 0.0));
    I2CWrite(kControlDevice, kRegisterShutter, control);
    return kSuccess;
}
