// CoolerOFF and SetFanMode: switching the sensor cooling off and setting the speed of the head's
// cooling fan over its I2C bus.
#include <array>
#include <cstdint>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/CoolerControl.h"
#include "api/orvelsdk.h"
#include "util/Clock.h"

namespace {

// The two fan-control lines of the head's controller device.
constexpr uint8_t kFanLineDevice = 0x70;
constexpr uint8_t kFanLineA = 0x29;
constexpr uint8_t kFanLineB = 0x2A;

// The fan controller of heads that have one: register 2 runs or stops the fan, register 0 takes
// the speed.
constexpr uint8_t kFanController = 0x1F;
constexpr uint8_t kFanControlRegister = 2;
constexpr uint8_t kFanSpeedRegister = 0;
constexpr uint8_t kFanRunning = 0x2A;
constexpr uint8_t kFanStopped = 0x1A;

// The fan needs this long at full speed before it takes another setting.
constexpr uint32_t kFullSpeedSettleMs = 300;

constexpr int kFanFull = 0;
constexpr int kFanLow = 1;
constexpr int kFanOff = 2;

bool HasFanController(const Micro& micro) {
    return micro.IsVexaUltra() || micro.IsKolmL() || micro.IsKolmXL();
}

void WriteFanControllerBlock(Micro& micro, uint8_t reg, uint8_t value) {
    const std::array<uint8_t, 2> block{reg, value};
    micro.I2CBlockWrite(kFanController, block);
}

// The fan lines (or the fan controller) for `mode` once the fan runs at full speed; `usb` heads
// drive the lines inverted. The writes' codes are not used: the first full-speed write decided.
void WriteFanSetting(Micro& micro, const TAcqData& settings, int mode, uint8_t usb) {
    const auto other = static_cast<uint8_t>(1 - usb);
    if (HasFanController(micro)) {
        if (mode == kFanOff) {
            WriteFanControllerBlock(micro, kFanControlRegister, kFanStopped);
            return;
        }
        WriteFanControllerBlock(micro, kFanControlRegister, kFanRunning);
        WriteFanControllerBlock(micro, kFanSpeedRegister,
                                mode == kFanFull ? settings.mFanSpeedHigh : settings.mFanSpeedLow);
        return;
    }
    micro.I2CWrite(kFanLineDevice, kFanLineA, mode == kFanOff ? other : usb);
    micro.I2CWrite(kFanLineDevice, kFanLineB, mode == kFanFull ? usb : other);
}

// Runs `step` in a frame of its own, which holds the global SDK lock for the step alone; false when
// the step threw (its frame logged that), which ends the call with the frame's answer.
template <class Step>
bool UnderTheGlobalLock(TApiCall& call, Step&& step) {
    const uint32_t answer = TApiCall::GuardedAs("SetFanMode", kResultSuccess, [&](TApiCall& held) {
        held.LockSDK();
        step();
        return kResultSuccess;
    });
    if (answer != kResultSuccess) {
        call.SetResult(answer);
        return false;
    }
    return true;
}

// Settings may change now; else the call's result is 20072. The caller holds the global SDK lock.
bool SettingChangeAllowedNow(TApiCall& call) {
    return IsSettingChangeAllowed() || call.Fail(kResultAcquiring);
}

// SetFanMode's checks and its first writes, under the global SDK lock: a USB Quell head's fan
// settings in full, any other head's lines at the full-speed pattern. True when the fan now needs
// its settle before the mode's own writes (FinishFanSetting).
bool StartFanSetting(TApiCall& call, int mode) {
    bool settles = false;
    UnderTheGlobalLock(call, [&] {
        if (!call.RequireSlotInitialised() || !SettingChangeAllowedNow(call) ||
            !call.RequireSupported(CurrentCameraHas(&TCameraCapabilities::FeatureBit7)) ||
            !call.RequireParameter(1, mode >= kFanFull && mode <= kFanOff) ||
            !call.RequireSlotRecords() || !RequireCameraLinked(call)) {
            return;
        }
        Micro& micro = *CurrentMicro();
        if (micro.IsUSBQuell()) {
            ApplyFanMode(mode);
            CurrentAcqData()->mFanMode = mode;
            return;
        }
        const uint8_t usb = micro.IsUSB() ? 1 : 0;
        call.SetResult(micro.I2CWrite(kFanLineDevice, kFanLineA, usb));
        micro.I2CWrite(kFanLineDevice, kFanLineB, usb);
        settles = true;
    });
    return settles;
}

// After the settle, under the global SDK lock again: the mode's own writes, unless an acquisition
// began meanwhile (20072; the fan stays at full speed).
void FinishFanSetting(TApiCall& call, int mode) {
    UnderTheGlobalLock(call, [&] {
        if (!IsSettingChangeAllowed()) {
            call.SetResult(kResultAcquiring);
            return;
        }
        Micro& micro = *CurrentMicro();
        TAcqData& settings = *CurrentAcqData();
        if (mode == kFanLow && !CurrentCameraHas(&TCameraCapabilities::FeatureBit8)) {
            // Low speed is refused as such, also when the full-speed write failed.
            call.SetResult(kResultNotSupported);
            return;
        }
        WriteFanSetting(micro, settings, mode, micro.IsUSB() ? 1 : 0);
        if (call.GetResult() == kResultSuccess) {
            settings.mFanMode = mode;
        }
    });
}

}  // namespace

unsigned int CoolerOFF() {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (call.RequireSlotSetUp() && call.RequireSettingChangeAllowed() &&
            RequireNotDeviceOnly(call) &&
            call.RequireSupported(CurrentCapabilities() == nullptr ||
                                  CurrentCapabilities()->CanSetTemperature()) &&
            RequireCameraLinked(call)) {
            call.SetResult(CoolerOFFInSlot(static_cast<int32_t>(CurrentSlotIndex())));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetFanMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %0d ]\n", mode);
        if (StartFanSetting(call, mode)) {
            // The settle holds no lock: another thread's calls go on meanwhile. The call's slot
            // stays pinned, so its head controller and settings record are still there after it.
            if (!CurrentMicro()->IsDemoMode()) {
                SleepMilliseconds(kFullSpeedSettleMs);
            }
            FinishFanSetting(call, mode);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
