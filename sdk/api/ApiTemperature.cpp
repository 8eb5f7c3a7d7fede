// SetTemperature, ApplyTemperature, GetTemperatureF and GetTemperatureStatus: the cooling target
// of the current camera and its readings with the stabilisation status the monitor keeps.
#include <cmath>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/CoolingEMGainLimit.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"

namespace {

constexpr float kNoReading = -999.0f;

bool CanSetTemperature(bool tempOverride) {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return tempOverride || capabilities == nullptr || capabilities->CanSetTemperature();
}

// A new target while the cooler runs goes to the head at once; the set point in force changes
// only when the head took it.
uint32_t SendNewTarget(int32_t target) {
    const std::size_t slot = CurrentSlotIndex();
    Micro& micro = *CurrentMicro();
    TAcqData& settings = *CurrentAcqData();
    const uint32_t result = micro.SetTemperature(target);
    if (result == kResultSuccess) {
        settings.set_temperature = target;
    }
    ReapplyEMGainLimitAfterCoolingChange(micro, settings);
    RestartTemperatureStabilisation(slot, micro);
    return result;
}

// The results that come with the head's temperatures: success, and on heads whose reading
// answers with its stabilisation status, that status.
bool IsReadingResult(uint32_t result) {
    return result == kResultSuccess ||
           (result >= kTemperatureCoolerOff && result <= kTemperatureDrifted);
}

// A reading the set point may be re-applied at: a real, finite one.
bool IsUsableReading(float reading) {
    return std::isfinite(reading) && reading != kNoReading;
}

}  // namespace

unsigned int SetTemperature(int Temperature) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: Temperature[ %d ]\n", Temperature);
        call.SetResult(ApplyTemperature(Temperature, 0));
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int ApplyTemperature(int Temperature, int tempOverride) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: Temperature[ %d ]  tempOverride[ %d ]\n", Temperature,
                    tempOverride != 0 ? 1 : 0);
        const TTemperatureRecord& record = gSlotTemperature[CurrentSlotIndex()];
        if (call.RequireSlotInitialised() && call.RequireSlotRecords() &&
            call.RequireSupported(CanSetTemperature(tempOverride != 0)) &&
            call.RequireParameter(1, Temperature <= record.miMaxTemperature &&
                                         Temperature >= record.miMinTemperature)) {
            call.LockSDK();
            if (RequireCameraLinked(call) && call.RequireSettingChangeAllowed()) {
                TTemperatureRecord& current = gSlotTemperature[CurrentSlotIndex()];
                ClearTemperatureNotification(CurrentSlotIndex());
                if (Temperature != current.miTargetTemperature) {
                    current.miTargetTemperature = Temperature;
                    if (current.miCoolerOn == 1) {
                        call.SetResult(SendNewTarget(Temperature));
                    }
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int GetTemperatureF(float* _pf_temperature) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _pf_temperature[%p ]\n", static_cast<void*>(_pf_temperature));
        float reading = kNoReading;
        if (call.RequireSlotSetUp() && call.RequireParameter(1, _pf_temperature != nullptr) &&
            RequireNotDeviceOnly(call) && call.RequireSlotRecords()) {
            call.LockSDK();
            if (call.RequireSettingChangeAllowed()) {
                const std::size_t slot = CurrentSlotIndex();
                const uint32_t code = CurrentMicro()->GetTemperature(reading);
                *_pf_temperature = reading;
                call.SetResult(code);
                if (code == kTemperatureCoolerOff && std::trunc(reading) == kNoReading) {
                    call.SetResult(kResultDeviceOnly);
                }
                if (gSlotTemperature[slot].miCoolerOn == 0) {
                    call.SetResult(kTemperatureCoolerOff);
                }
                // The device reported that the target is not reached: the set point is taken
                // again at the current reading, never at a failed one.
                if (LastTemperatureNotification(slot) == kTemperatureNotReached &&
                    IsUsableReading(reading)) {
                    SetTemperature(static_cast<int>(std::trunc(reading)));
                    call.SetResult(kTemperatureReapplied);
                }
            }
        }
        return call.Finish(
            "Result: ui_ret[ %u ]  temperature[ %f ]\n", call.GetResult(),
            _pf_temperature != nullptr ? static_cast<double>(*_pf_temperature) : 0.0);
    });
}

unsigned int GetTemperatureStatus(float* SensorTemp, float* TargetTemp, float* AmbientTemp,
                                  float* CoolerVolts) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params(
            "Params: SensorTemp[%p ]  TargetTemp[%p ]  AmbientTemp[%p ]  CoolerVolts[%p ]\n",
            static_cast<void*>(SensorTemp), static_cast<void*>(TargetTemp),
            static_cast<void*>(AmbientTemp), static_cast<void*>(CoolerVolts));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, SensorTemp != nullptr) &&
            call.RequireParameter(2, TargetTemp != nullptr) &&
            call.RequireParameter(3, AmbientTemp != nullptr) &&
            call.RequireParameter(4, CoolerVolts != nullptr) && RequireNotDeviceOnly(call) &&
            call.RequireSlotRecords() &&
            call.RequireAvailable((CurrentAcqData()->bVexa & 1) != 0 || CurrentMicro()->IsUSB())) {
            call.LockSDK();
            // The head's values reach the caller only with a reading: a failed read (20081, a
            // head without the register's temperature path) would otherwise hand out values that
            // look real.
            float sensor = 0.0f;
            float target = 0.0f;
            float ambient = 0.0f;
            float volts = 0.0f;
            call.SetResult(CurrentMicro()->GetTemperatureStatus(sensor, target, ambient, volts));
            if (IsReadingResult(call.GetResult())) {
                *SensorTemp = sensor;
                *TargetTemp = target;
                *AmbientTemp = ambient;
                *CoolerVolts = volts;
            }
        }
        const auto shown = [](const float* value) {
            return value != nullptr ? static_cast<double>(*value) : 0.0;
        };
        return call.Finish(
            "Result: ui_ret[ %u ]  sensor[ %f ]  target[ %f ]  ambient[ %f ]  volts[ %f ]\n",
            call.GetResult(), shown(SensorTemp), shown(TargetTemp), shown(AmbientTemp),
            shown(CoolerVolts));
    });
}
