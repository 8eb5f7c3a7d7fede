// The temperature monitor of a slot: each pass reads the head under the global SDK lock, checks
// the reading against the slot's own criterion and counts consecutive readings in the band.
// Every value it keeps is per slot, so several cameras never share a counter or a reading.
#include "api/TemperatureMonitor.h"

#include "api/CameraSlots.h"
#include "api/CoolingEMGainLimit.h"
#include "api/ProcessFrame.h"
#include "api/SlotTemperatureState.h"
#include "api/TemperatureStability.h"
#include "util/CriticalSection.h"
#include "util/ScopeGuard.h"

namespace {

// Upper bound of the wait between passes; signalling the slot's wake event brings the next pass
// forward.
constexpr uint32_t kPassIntervalMs = 5000;
constexpr int32_t kNoTarget = -999;
// Stands as the pass's reading unless GetTemperature writes another value.
constexpr float kNoReading = -999.0f;
constexpr int32_t kStatusNotReached = 20037;
constexpr int32_t kStatusInBand = 20035;
constexpr int32_t kStatusStable = 20036;
constexpr int32_t kStatusDrifted = 20040;
constexpr int32_t kTirelCameraType = 7;
constexpr int32_t kTirelStableCount = 2;
// In-band readings in a row before the status turns stable: 24 passes at 5000 ms are about two
// minutes.
constexpr int32_t kStableCount = 24;
// Divides TemperatureCheckInterval in whole numbers: 12 gives 2, and anything below 5 gives 0,
// which re-sends on each out-of-band check.
constexpr uint32_t kCheckIntervalPerPass = 5;

// Tested before a slot is cast to std::size_t, where a negative one would become a huge index.
bool IsSlotIndex(int32_t slot) {
    return slot >= 0 && slot < kCameraSlotCount;
}

// A slot without a capabilities record gets the longer count.
int32_t RequiredStableCount(std::size_t slot) {
    const TCameraCapabilities* capabilities = gSlotCapabilities[slot].get();
    return capabilities != nullptr && capabilities->GetCameraType() == kTirelCameraType
               ? kTirelStableCount
               : kStableCount;
}

// Mode 1 compares with the target; mode 0 with `previousReading`.
bool IsReadingInBand(std::size_t slot, float reading, int32_t target, float previousReading) {
    const TTemperatureStabilityCriterion criterion = TemperatureStabilityCriterion(slot);
    const float reference = criterion.mode == 0 ? previousReading : static_cast<float>(target);
    return IsInTemperatureBand(criterion.band, reading, reference);
}

void ResendSetPoint(Micro& micro, TAcqData& settings, int32_t target) {
    micro.SetTemperature(target);
    ReapplyEMGainLimitAfterCoolingChange(micro, settings);
}

// The status step: `previousReading` is the reading of the previous pass, kept before the band
// check of this pass replaced it, so mode 0 compares two passes and not a reading with itself.
void JudgeTemperatureStatus(std::size_t slot, Micro& micro, int32_t target, float previousReading) {
    // With 24 required, in-band readings 1 to 23 give 20035 and the 24th gives 20036. One reading
    // outside then gives 20040 and restarts the count. 20040 stays through later passes, in the
    // band or not, until 24 readings in a row are inside again.
    TSlotTemperatureState& state = gSlotTemperatureState[slot];
    const int32_t required = RequiredStableCount(slot);
    if (micro.GetTemperatureStatusCode() != kStatusDrifted) {
        // Provisional: the steps below overwrite it when the reading is in the band or has just
        // left it after being stable.
        micro.SetTemperatureStatus(kStatusNotReached);
    }
    if (IsReadingInBand(slot, state.LastReading, target, previousReading)) {
        if (micro.GetTemperatureStatusCode() != kStatusDrifted) {
            micro.SetTemperatureStatus(kStatusInBand);
        }
        // The count stops at the required number, so the equality test for a drift below still
        // holds after a long stable spell.
        if (state.StableReadingCount < required) {
            ++state.StableReadingCount;
        }
        if (state.StableReadingCount >= required) {
            micro.SetTemperatureStatus(kStatusStable);
        }
        return;
    }
    if (state.StableReadingCount == required) {
        micro.SetTemperatureStatus(kStatusDrifted);
    }
    state.StableReadingCount = 0;
}

}  // namespace

void CheckTemperatureBand(int32_t target, int32_t slot) {
    if (!IsSlotIndex(slot)) {
        return;
    }
    const auto index = static_cast<std::size_t>(slot);
    Micro* micro = gSlotMicro[index].get();
    TAcqData* settings = gSlotAcqData[index].get();
    if (micro == nullptr || settings == nullptr || settings->bVexa == 0) {
        return;
    }
    TSlotTemperatureState& state = gSlotTemperatureState[index];
    const TTemperatureRateControl& rateControl = settings->TemperatureRateControl;
    const uint32_t resendEvery = rateControl.TemperatureCheckInterval / kCheckIntervalPerPass;
    // The comparison comes before PreviousReading is replaced; the other way round, mode 0 would
    // measure a distance of 0.
    const bool inBand = IsReadingInBand(index, state.LastReading, target, state.PreviousReading);
    state.PreviousReading = state.LastReading;
    if (inBand) {
        // Out-of-band checks leave this flag set, so the pass goes on judging and can report a
        // drift.
        state.TargetReached = 1;
        if (rateControl.TempRateControlEnable) {
            ResendSetPoint(*micro, *settings, target);
        }
        state.OutOfBandCount = 0;
        return;
    }
    // With TemperatureCheckInterval 10, resendEvery is 2: two out-of-band checks only count, the
    // third re-sends and starts over.
    if (state.OutOfBandCount < resendEvery) {
        ++state.OutOfBandCount;
        return;
    }
    if (rateControl.TempRateControlEnable) {
        ResendSetPoint(*micro, *settings, target);
    }
    state.OutOfBandCount = 0;
}

bool MonitorTemperaturePass(int32_t slot) {
    if (!IsSlotIndex(slot)) {
        return false;
    }
    const auto index = static_cast<std::size_t>(slot);
    const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
    TTemperatureThreadSlot& thread = gTemperatureThreads[index];
    thread.mInPass.store(true);
    // Declared after the lock, so it is destroyed first: mInPass is cleared while the lock is
    // still held.
    const TScopeGuard passOver([&thread] { thread.mInPass.store(false); });
    Micro* micro = gSlotMicro[index].get();
    if (micro == nullptr) {
        return false;
    }
    TAcqData* settings = gSlotAcqData[index].get();
    // The stop flag may have been set while this thread waited for the lock. True is returned even
    // so; the loop's own test of the flag ends it.
    if (thread.mStopFlag.load() != 0 || micro == nullptr || settings == nullptr ||
        !micro->IsEMCCDHead() || gSlotState[index].load() != TSlotState::initialised) {
        return true;
    }
    const bool coolerOn = gSlotTemperature[index].miCoolerOn == 1;
    const int32_t target = coolerOn ? settings->set_temperature : kNoTarget;
    TSlotTemperatureState& state = gSlotTemperatureState[index];
    float reading = kNoReading;
    micro->GetTemperature(reading);
    state.LastReading = reading;
    const TTemperatureRateControl& rateControl = settings->TemperatureRateControl;
    const auto coolingLimit = static_cast<float>(static_cast<int32_t>(rateControl.TemperatureRate) +
                                                 rateControl.TemperatureShutdown);
    // With the cooler off, the pass goes on only for a reading below the limit: at a limit of 20,
    // 15 goes on and 20 stops. Written as a negation, it also stops on a NaN reading.
    if (!coolerOn && !(coolingLimit > reading)) {
        return true;
    }
    const float previousReading = state.PreviousReading;
    CheckTemperatureBand(target, slot);
    // Tested after the band check, which may just have set it, so the first in-band reading is
    // already judged and counted.
    if (state.TargetReached != 0) {
        JudgeTemperatureStatus(index, *micro, target, previousReading);
    }
    return true;
}

void MonitorTemperature(int32_t slot) {
    if (!IsSlotIndex(slot)) {
        return;
    }
    const auto index = static_cast<std::size_t>(slot);
    TTemperatureThreadSlot& thread = gTemperatureThreads[index];
    // The head controller pointer is read under the lock only (inside the pass).
    while (thread.mStopFlag.load() == 0) {
        // A wake-up and a time-out are treated alike. The stop flag has to be set before the event
        // is signalled, or the woken pass runs as usual and the loop waits again.
        thread.mWakeEvent.Wait(kPassIntervalMs);
        if (!MonitorTemperaturePass(slot)) {
            return;
        }
    }
}
