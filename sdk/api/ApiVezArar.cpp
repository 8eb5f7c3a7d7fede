// The VEZ Arar entry points: one frame shared by nine members that differ in their checks and in
// the one piece of work each does on the current camera's settings record or head controller.
#include <cstdint>
#include <optional>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/CameraSlots.h"
#include "ddg/DDGLiteEntryPoints.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/DDGLiteSettings.h"

namespace {

constexpr float kLongestTime = 100.0f;

// The settings' channel index of identifier `channel`, or none.
std::optional<int> ChannelIndex(int32_t channel) {
    const int64_t index = int64_t{channel} - kDDGLiteFirstChannelId;
    if (index < 0 || index >= kDDGLiteChannelCount) {
        return std::nullopt;
    }
    return static_cast<int>(index);
}

// Also refuses NaN, which both comparisons of a plain range test would let through.
bool IsTimeInRange(float seconds) {
    return seconds >= 0.0f && seconds <= kLongestTime;
}

struct TMemberWork {
    TAcqData& settings;
    Micro& micro;
    int index;  // the channel's index; 0 for the member without a channel
};

// The common checks in their order, then `work` under the global SDK lock; `work` returns the
// member's result. `channel` is none for the member that takes no channel; `valueValid` is the
// member's own second check (20067).
template <class Work>
uint32_t RunMember(TApiCall& call, std::optional<int32_t> channel, bool valueValid, Work&& work) {
    const std::optional<int> index = channel ? ChannelIndex(*channel) : std::optional<int>{0};
    if (call.RequireSlotInitialised() && call.RequireSettingChangeAllowed() &&
        call.RequireParameter(1, index.has_value()) && call.RequireParameter(2, valueValid) &&
        call.RequireSlotRecords()) {
        call.SetResult(work(TMemberWork{*CurrentAcqData(), *CurrentMicro(), *index}));
    }
    return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
}

// Delays, widths and pulse counts reach the head only through the next acquisition set-up,
// which runs for a changed slot only.
uint32_t StoredForNextSetup() {
    MarkCurrentSettingsChanged();
    return kResultSuccess;
}

}  // namespace

unsigned int SetDDGLiteGlobalControlByte(uint8_t byte) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: byte[ %02X ]\n", static_cast<unsigned>(byte));
        return RunMember(call, std::nullopt, true, [&](TMemberWork w) {
            const uint32_t written = w.micro.SetDDGLiteGlobalControlByte(byte);
            if (written == kResultSuccess) {
                w.settings.mDDGLiteSettings.SetGlobalControlByte(byte);
            }
            return written;
        });
    });
}

unsigned int SetDDGLiteControlByte(int32_t channel, uint8_t controlbyte) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  _controlbyte[ %02X ]\n", channel,
                    static_cast<unsigned>(controlbyte));
        return RunMember(call, channel, true, [&](TMemberWork w) {
            const uint32_t written = w.micro.SetDDGLiteControlByte(w.index, controlbyte);
            if (written == kResultSuccess) {
                w.settings.mDDGLiteSettings.SetControlByte(w.index, controlbyte);
                if (w.index == 0) {
                    w.micro.EnableDDGLiteOutput(w.settings);
                }
            }
            return written;
        });
    });
}

unsigned int GetDDGLiteControlByte(int32_t channel, uint8_t* p_byte) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  p_byte[%p ]\n", channel, static_cast<void*>(p_byte));
        return RunMember(call, channel, p_byte != nullptr, [&](TMemberWork w) {
            *p_byte = w.settings.mDDGLiteSettings.GetControlByte(w.index);
            return kResultSuccess;
        });
    });
}

unsigned int SetDDGLiteInitialDelay(int32_t channel, float f_delay) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  f_delay[ %f ]\n", channel,
                    static_cast<double>(f_delay));
        return RunMember(call, channel, IsTimeInRange(f_delay), [&](TMemberWork w) {
            w.settings.mDDGLiteSettings.SetInitialDelay(w.index, f_delay);
            return StoredForNextSetup();
        });
    });
}

unsigned int GetDDGLiteInitialDelay(int32_t channel, float* pf_delay) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  pf_delay[%p ]\n", channel,
                    static_cast<void*>(pf_delay));
        return RunMember(call, channel, pf_delay != nullptr, [&](TMemberWork w) {
            *pf_delay = w.settings.mDDGLiteSettings.GetInitialDelay(w.index);
            return kResultSuccess;
        });
    });
}

unsigned int SetDDGLitePulseWidth(int32_t channel, float f_width) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _channel[ %d ]  _f_width[ %f ]\n", channel,
                    static_cast<double>(f_width));
        return RunMember(call, channel, IsTimeInRange(f_width), [&](TMemberWork w) {
            w.settings.mDDGLiteSettings.SetPulseWidth(w.index, f_width);
            return StoredForNextSetup();
        });
    });
}

unsigned int GetDDGLitePulseWidth(int32_t channel, float* pf_width) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  pf_width[%p ]\n", channel,
                    static_cast<void*>(pf_width));
        return RunMember(call, channel, pf_width != nullptr, [&](TMemberWork w) {
            *pf_width = w.settings.mDDGLiteSettings.GetPulseWidth(w.index);
            return kResultSuccess;
        });
    });
}

unsigned int SetDDGLitePulsesPerExposure(int32_t channel, uint32_t ui32_pulses) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _channel[ %d ]  _ui32_pulses[ %lu ]\n", channel,
                    static_cast<unsigned long>(ui32_pulses));
        return RunMember(call, channel, true, [&](TMemberWork w) {
            w.settings.mDDGLiteSettings.SetPulsesPerExposure(w.index, ui32_pulses);
            return StoredForNextSetup();
        });
    });
}

unsigned int GetDDGLitePulsesPerExposure(int32_t channel, uint32_t* pui32_pulses) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  pui32_pulses[%p ]\n", channel,
                    static_cast<void*>(pui32_pulses));
        return RunMember(call, channel, pui32_pulses != nullptr, [&](TMemberWork w) {
            *pui32_pulses = w.settings.mDDGLiteSettings.GetPulsesPerExposure(w.index);
            return kResultSuccess;
        });
    });
}
