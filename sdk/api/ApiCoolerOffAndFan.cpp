// CoolerOFF and SetFanMode: switching the sensor cooling off and setting the speed of the head's
// cooling fan over its I2C bus.
#include <array>
#include <cstdint>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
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
        if (!call.RequireSlotInitialised() || !call.RequireSettingChangeAllowed() ||
            !call.RequireSupported(CurrentCameraHas(&TCameraCapabilities::FeatureBit7)) ||
            !call.RequireParameter(1, mode >= kFanFull && mode <= kFanOff) ||
            !call.RequireSlotRecords() || !RequireCameraLinked(call)) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        Micro& micro = *CurrentMicro();
        TAcqData& settings = *CurrentAcqData();
        if (micro.IsUSBQuell()) {
            ApplyFanMode(mode);
        } else {
            const uint8_t usb = micro.IsUSB() ? 1 : 0;
            call.SetResult(micro.I2CWrite(kFanLineDevice, kFanLineA, usb));
            micro.I2CWrite(kFanLineDevice, kFanLineB, usb);
            if (!micro.IsDemoMode()) {
                SleepMilliseconds(kFullSpeedSettleMs);
            }
            if (mode == kFanLow && !CurrentCameraHas(&TCameraCapabilities::FeatureBit8)) {
                // Low speed is refused as such, also when the full-speed write failed.
                call.SetResult(kResultNotSupported);
            } else {
                WriteFanSetting(micro, settings, mode, usb);
            }
        }
        if (call.GetResult() == kResultSuccess) {
            settings.mFanMode = mode;
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
