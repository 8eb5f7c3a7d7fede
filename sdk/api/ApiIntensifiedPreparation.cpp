// ovsys_PrepareQuell: the gate mode of an intensified head, then for a USB Quell head the
// gate-step check, the integrate-on-chip fit and the delay generator's command text, and for a
// Quell head with a front-end gater the gater's gain, trigger command, timings and gate mode.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/CameraSlots.h"
#include "api/DDGCommandWriting.h"
#include "api/DDGStepSeries.h"
#include "api/DetectorIni.h"
#include "api/IntensifiedPreparation.h"
#include "api/orvelsdk.h"
#include "ddg/DDGCommandSender.h"
#include "ddg/USBQuellDDGCommInterface.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/CameraCapabilities.h"
#include "util/Progress.h"
#include "util/SystemSettings.h"

namespace {

constexpr uint32_t kDelayGeneratorGateMode = 5;
constexpr int64_t kStepFrameLimit = 8192;
constexpr int64_t kLiftedStepFrameLimit = 2147483647;
constexpr uint32_t kTextDelayGenerator = 1;
constexpr unsigned int kDelayGeneratorTypeItem = 590;
constexpr std::size_t kCommandBufferSize = 1048576;
constexpr uint32_t kGateStepsDoNotFit = 20017;
constexpr uint32_t kCommandsNotSent = 20082;
constexpr uint8_t kKineticSeries = 3;

// A kinetic series with gate steps must fit the delay generator: every kinetic's stepped gate
// within its longest time, and at most 8192 frames times accumulations (no bound with trigger
// mode 1 and IOC on). The product is taken in 64 bits so that a large series cannot wrap into a
// small one.
uint32_t CheckGateSteps(const TAcqData& settings) {
    const TDDGSettings& ddg = settings.mDDGSettings;
    if (settings.mode != kKineticSeries ||
        !(ddg.GetWidthSteps().IsActive() || ddg.GetDelaySteps().IsActive())) {
        return kResultSuccess;
    }
    int32_t steppable = 0;
    ovsys_LimitDDGStepCount(settings.number_in_series, &steppable);
    if (steppable != settings.number_in_series) {
        return kGateStepsDoNotFit;
    }
    const int64_t limit = settings.trigger_source == 1 && ddg.GetIOC().IsEnabled()
                              ? kLiftedStepFrameLimit
                              : kStepFrameLimit;
    const int64_t frames =
        int64_t{settings.number_in_series} * int64_t{settings.no_of_accumulations};
    return frames > limit ? kGateStepsDoNotFit : kResultSuccess;
}

// Generates and sends the command text of a delay generator that takes one. A text that could
// not be made, or that fills the whole buffer (and so may be cut), is not sent: 20082.
uint32_t SendCommandText(Micro& micro, TOrvelProgress* progress, int mode) {
    const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kCommandBufferSize);
    const bool debug = TSystemSettings(GetDetectorIniPath()).GetDebug();
    if (ovsys_WriteDDGCommands(buffer.get(), kCommandBufferSize,
                               static_cast<unsigned long>(mode)) != kResultSuccess) {
        return kCommandsNotSent;
    }
    buffer[kCommandBufferSize - 1] = '\0';
    if (std::strlen(buffer.get()) >= kCommandBufferSize - 1) {
        return kCommandsNotSent;
    }
    TUSBQuellDDGCommInterface link(micro, !debug);
    TDDGCommandSender sender(&link);
    sender.SetStopOnError(false);
    sender.SetBlankControlCharacters(true);
    if (debug) {
        sender.SetReplyCallback(ReportDDGCommandError, &link);
    }
    const uint32_t result =
        sender.SendCommandText(buffer.get(), progress) != 0 ? kCommandsNotSent : kResultSuccess;
    link.SendReset();
    return result;
}

uint32_t SendQuellDDGCommands(TAcqData& settings, Micro& micro, TOrvelProgress* progress,
                              int mode) {
    uint32_t result = kResultSuccess;
    // The head's own description says which delay generator it carries.
    uint32_t type = 0;
    if (ovsys_EEPRD(kDelayGeneratorTypeItem, &type) == kResultSuccess &&
        type == kTextDelayGenerator) {
        result = SendCommandText(micro, progress, mode);
    }
    SetFanMode(settings.mFanMode);
    return result;
}

void ApplyFrontEndGaterSettings(const TAcqData& settings, Micro& micro) {
    micro.SetMCPGain(settings.Gain);
    micro.WriteFrontEndTriggerCommand(settings);
    if (settings.mDDGSettings.GetGateMode() == static_cast<int32_t>(kDelayGeneratorGateMode)) {
        micro.WriteFrontEndTimings(settings.mClassicOutputDelay, settings.mClassicGateDelay,
                                   settings.mClassicGateWidth,
                                   settings.mDDGSettings.GetTimeCalibrationMode() ? 1 : 0);
    }
}

}  // namespace

unsigned int ovsys_PrepareQuell(OvsysProgressCallback callback, void* user, int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: minimum[%p ]  maximum[%p ] mode [ %d ]\n",
                    reinterpret_cast<void*>(callback), user, mode);
        const TCameraCapabilities* capabilities = CurrentCapabilities();
        if (!call.RequireSlotSetUp() ||
            !RequireCheck(call, CurrentSlotState() != TSlotState::deviceOnly,
                          kResultNotInitialised) ||
            !call.RequireSettingChangeAllowed() ||
            !call.RequireSupported(capabilities != nullptr && capabilities->SetFunctionBit16()) ||
            !call.RequireSlotRecords()) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        TAcqData& settings = *CurrentAcqData();
        Micro& micro = *CurrentMicro();
        call.SetResult(micro.ControlAcquisitionState(kDelayGeneratorGateMode));
        if (call.GetResult() != kResultSuccess) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        if (micro.IsUSBQuell()) {
            call.SetResult(CheckGateSteps(settings));
            if (call.GetResult() == kResultSuccess) {
                ovsys_CheckIOCTimings();
                std::optional<TSDKOrvelProgress> progress;
                if (callback != nullptr) {
                    progress.emplace(callback, user);
                }
                call.SetResult(
                    SendQuellDDGCommands(settings, micro, progress ? &*progress : nullptr, mode));
            }
        } else if (settings.Quell != 0) {
            ApplyFrontEndGaterSettings(settings, micro);
            ovsys_CheckIOCTimings();
            micro.SetFrontEndGateMode(settings.mDDGSettings.GetIOC().IsEnabled() ? 1 : 0,
                                      settings.trigger_source);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
