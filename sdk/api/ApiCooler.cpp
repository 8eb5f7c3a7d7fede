// IsCoolerOn, CoolerON and SetCoolerMode, the start-up take-over of a running cooler, and the fan
// thermostats of USB Quell heads.
#include <cmath>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/CoolerControl.h"
#include "api/CoolingEMGainLimit.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"

namespace {

// The fan thermostats: heat sink and front end, each programmed through registers 3, 5 and 2.
constexpr uint8_t kHeatSinkThermostat = 0x4B;
constexpr uint8_t kFrontEndThermostat = 0x4A;
constexpr uint8_t kMaximumRegister = 3;
constexpr uint8_t kHighRegister = 5;
constexpr uint8_t kHysteresisRegister = 2;

// Restores a target half away from zero (-19.5 gives -20).
int32_t RoundHalfAwayFromZero(float value) {
    // The cast truncates toward zero, so the half is added on the value's own side first: 19.4
    // becomes 19.9 and gives 19. The value must fit an int32_t, which RestoreCoolerState ensures
    // before calling.
    return static_cast<int32_t>(value < 0.0f ? value - 0.5f : value + 0.5f);
}

// A slot without a capability record counts as able, so the missing record alone refuses nothing.
bool CanSetTemperature() {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return capabilities == nullptr || capabilities->CanSetTemperature();
}

}  // namespace

unsigned int IsCoolerOn(int* _pi_coolerStatus) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _pi_coolerStatus[%p ]\n", static_cast<void*>(_pi_coolerStatus));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, _pi_coolerStatus != nullptr) &&
            call.RequireSettingChangeAllowed() && call.RequireSlotRecords()) {
            call.LockSDK();
            // Starts from the caller's value, so a query that leaves `on` untouched hands that
            // same value back.
            int32_t on = *_pi_coolerStatus;
            call.SetResult(CurrentMicro()->IsCoolerOn(on));
            *_pi_coolerStatus = on;
        }
        return call.Finish("Result: ui_ret[ %u ]  status[ %d ]\n", call.GetResult(),
                           _pi_coolerStatus != nullptr ? *_pi_coolerStatus : 0);
    });
}

unsigned int CoolerON() {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (!call.RequireSlotSetUp() || !call.RequireSettingChangeAllowed() ||
            !RequireNotDeviceOnly(call) || !call.RequireSlotRecords() ||
            !RequireCameraLinked(call)) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        const std::size_t slot = CurrentSlotIndex();
        TTemperatureRecord& record = gSlotTemperature[slot];
        // A cooler already recorded as on is not programmed again, and its stabilisation is not
        // restarted.
        if (record.miCoolerOn == 1) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        ClearTemperatureNotification(slot);
        Micro& micro = *CurrentMicro();
        TAcqData& settings = *CurrentAcqData();
        call.LockSDK();
        call.SetResult(micro.SetTemperature(record.miTargetTemperature));
        // set_temperature follows only a target the head accepted; after a failure it keeps the
        // previous one.
        if (call.GetResult() == kResultSuccess) {
            settings.set_temperature = record.miTargetTemperature;
        }
        // Runs whether or not the target was accepted, and leaves the call's result alone.
        ReapplyEMGainLimitAfterCoolingChange(micro, settings);
        if (call.GetResult() == kResultSuccess) {
            // Under the lock still, so the monitor never sees the flag before the status.
            record.miCoolerOn = 1;
            RestartTemperatureStabilisation(slot, micro);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetCoolerMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        // The range is tested before support, so mode 2 is an invalid parameter on every camera.
        // Mode 1 needs no temperature control; mode 0 is refused where the temperature cannot be
        // set.
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() &&
            call.RequireParameter(1, mode == 0 || mode == 1) &&
            call.RequireSupported(mode == 1 || CanSetTemperature()) && call.RequireSlotRecords()) {
            CurrentMicro()->SetCoolerMode(mode);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

// Takes over a cooler found running: its target is read back, applied to the slot and the cooler
// switched on through the usual calls. If the status or the target cannot be read, nothing is
// changed.
void RestoreCoolerState() {
    int status = 0;
    if (IsCoolerOn(&status) != kResultSuccess || status == 0) {
        return;
    }
    float sensor = 0.0f;
    float target = 0.0f;
    float ambient = 0.0f;
    float volts = 0.0f;
    // The finite test is needed beside the limit because a NaN compares false with 1.0e6 and would
    // pass. The limit keeps the later conversion to int32_t in range.
    if (GetTemperatureStatus(&sensor, &target, &ambient, &volts) != kResultSuccess ||
        !std::isfinite(target) || std::fabs(target) > 1.0e6f) {
        return;
    }
    // Comes before CoolerON, which has no temperature argument and sends the target held in the
    // slot's record.
    ApplyTemperature(RoundHalfAwayFromZero(target), 1);
    CoolerON();
    // Mode 1 is the one SetCoolerMode accepts on such a camera.
    if (!CanSetTemperature()) {
        SetCoolerMode(1);
    }
}

// Fills the two data bytes, high byte first, and leaves block[0], the register number, to the
// caller. A threshold of 61 becomes 61 * 128 = 7808, or 0x1E80, sent as 0x1E and 0x80. Even 255
// gives 0x7F80, so the shift loses no bits.
void PackFanThreshold(uint8_t threshold, std::span<uint8_t, 3> block) {
    const uint16_t value = static_cast<uint16_t>(threshold << 7);
    block[1] = static_cast<uint8_t>(value >> 8);
    block[2] = static_cast<uint8_t>(value & 0xFF);
}

// Returns silently for a mode outside 0 to 2, a slot without its objects or a head that is not a
// USB Quell. It takes no lock itself; SetFanMode calls it with the global SDK lock held.
void ApplyFanMode(int32_t fanMode) {
    Micro* micro = CurrentMicro();
    const TAcqData* settings = CurrentAcqData();
    if (fanMode < 0 || fanMode > 2 || micro == nullptr || settings == nullptr ||
        !micro->IsUSBQuell()) {
        return;
    }
    const TUSBQuellDDGSettings& fan = settings->mUSBQuellDDGSettings;
    const bool fullSpeed = fanMode != 0;
    struct TThresholdWrite {
        uint8_t device;
        uint8_t reg;
        uint8_t threshold;
    };
    const std::array<TThresholdWrite, 6> writes{{
        {kHeatSinkThermostat, kMaximumRegister, fan.mMaxHeatSink},
        {kHeatSinkThermostat, kHighRegister, fullSpeed ? uint8_t{0} : fan.mHighHeatSink},
        {kHeatSinkThermostat, kHysteresisRegister, fan.mHystHeatSink},
        {kFrontEndThermostat, kMaximumRegister, fan.mMaxFrontEnd},
        {kFrontEndThermostat, kHighRegister, fullSpeed ? uint8_t{0} : fan.mHighFrontEnd},
        {kFrontEndThermostat, kHysteresisRegister, fan.mHystFrontEnd},
    }};
    // Each pass sends one three-byte block, register number first, so one thermostat is fully
    // programmed before the other begins.
    for (const TThresholdWrite& write : writes) {
        std::array<uint8_t, 3> block{write.reg, 0, 0};
        PackFanThreshold(write.threshold, block);
        micro->I2CBlockWrite(write.device, static_cast<int32_t>(block.size()), block.data());
    }
}
