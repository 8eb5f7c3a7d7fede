// Classic intensified-head control object; see ICCDClassicDDGControlInterface.h.
#include "ddg/ICCDClassicDDGControlInterface.h"

#include <cmath>

#include "settings/AcqData.h"
#include "settings/DDGTimeArithmetic.h"
#include "util/CriticalSection.h"

namespace {

using Lock = OrvelUtility::TAutoOrvelCriticalSection;

// Scales between the picoseconds callers use and the nanoseconds in which the output delay is
// stored: a delay of 2500 ps is kept as 2.5 and multiplied back to 2500 on reading.
constexpr double kPicosecondsPerNanosecond = 1000.0;

// Truncated toward zero: the stored gate times are whole picoseconds below 2^53.
uint64_t ReadBack(double picoseconds) {
    return DDGTime::FromDouble(picoseconds);
}

}  // namespace

TICCDClassicDDGControlInterface::TICCDClassicDDGControlInterface(
    OrvelUtility::TOrvelCriticalSection& cameraLock, std::atomic<uint8_t>& settingsChanged,
    TAcqData& settings)
    : mCameraLock(cameraLock), mSettingsChanged(&settingsChanged), mSettings(&settings) {}

// Stores the times as given, with no limits or grid applied here. Both go in under one hold of the
// camera lock, so GetGateTime, which takes the same lock, cannot return the delay of one call with
// the width of another.
uint32_t TICCDClassicDDGControlInterface::SetGateTime(uint64_t delay, uint64_t width) {
    const Lock lock(&mCameraLock);
    mSettings->mClassicGateDelay = static_cast<double>(delay);
    mSettings->mClassicGateWidth = static_cast<double>(width);
    // Raised after both times are in place and with the lock still held, so the flag never
    // announces a half-written pair.
    mSettingsChanged->store(1);
    return kSuccess;
}

uint32_t TICCDClassicDDGControlInterface::SetExternalOutputTime(uint32_t index, uint64_t delay,
                                                                uint64_t /*width*/) {
    // Index 0 is the only output. The test comes before the lock because it touches no shared
    // state, and a refused call leaves both the settings and the flag alone.
    if (index != 0) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    // The front end counts the output delay in nanoseconds (40 ticks each).
    mSettings->mClassicOutputDelay = static_cast<double>(delay) / kPicosecondsPerNanosecond;
    mSettingsChanged->store(1);
    return kSuccess;
}

uint32_t TICCDClassicDDGControlInterface::GetGateTime(uint64_t& delay, uint64_t& width) {
    const Lock lock(&mCameraLock);
    delay = ReadBack(mSettings->mClassicGateDelay);
    width = ReadBack(mSettings->mClassicGateWidth);
    return kSuccess;
}

uint32_t TICCDClassicDDGControlInterface::GetExternalOutputTime(uint32_t index, uint64_t& delay,
                                                                uint64_t& /*width*/) {
    // On success only `delay` is written. `width` keeps what the caller put there, since the
    // setter stores no width for this output.
    if (index != 0) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    // Rounded: nanoseconds times 1000 need not come back to the whole picoseconds stored.
    delay = ReadBack(std::round(mSettings->mClassicOutputDelay * kPicosecondsPerNanosecond));
    return kSuccess;
}

uint32_t TICCDClassicDDGControlInterface::GetNumberExternalOutputs(uint32_t& count) {
    count = 1;
    return kSuccess;
}

uint32_t TICCDClassicDDGControlInterface::SetOpticalWidthEnabled(uint8_t flag) {
    const Lock lock(&mCameraLock);
    // Only bit 0 of the flag counts: 3 passes on 1, while 2 passes on 0.
    mSettings->mDDGSettings.SetOpticalWidthEnabled(flag & 1);
    return kSuccess;
}

uint32_t TICCDClassicDDGControlInterface::GetOpticalWidthEnabled(uint8_t& flag) {
    const Lock lock(&mCameraLock);
    flag = mSettings->mDDGSettings.GetOpticalWidthEnabled() ? 1 : 0;
    return kSuccess;
}
