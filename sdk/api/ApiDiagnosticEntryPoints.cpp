// The diagnostic, time-stamp and temperature entry points, and the clearing and printing of the
// registry of systems in use, which other processes share under the initialisation semaphore.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/DiagnosticEntryPoints.h"
#include "api/InitialisationSemaphoreWait.h"
#include "api/ProcessFrame.h"
#include "api/TemperatureStability.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "util/Log.h"
#include "util/SystemsInUseBlock.h"

namespace {

constexpr int32_t kHighestSeverity = 6;
constexpr uint32_t kNoTimeStampsKept = 20992;

// The device's answers of a time-stamp query, by their number.
constexpr std::array<uint32_t, 4> kTimeStampResults{kResultSuccess, kNoTimeStampsKept, kResultError,
                                                    kResultFrameIndexOutOfRange};

uint32_t TimeStampResult(int32_t answer) {
    if (answer < 0 || answer >= static_cast<int32_t>(kTimeStampResults.size())) {
        return kResultError;
    }
    return kTimeStampResults[static_cast<std::size_t>(answer)];
}

void CountCameraSystemsOnce() {
    if (!AreCameraSystemsCounted()) {
        EnumerateCameraSystems();
    }
}

// Runs `use` on the registry's block while this process holds the initialisation semaphore;
// nothing when the block is not mapped or the wait timed out (another process may be writing).
// 20075 when the process began to end meanwhile (nothing run), else 20002.
template <class Use>
uint32_t WithRegistryBlock(Use&& use) {
    uint8_t* block = GetSystemsInUseBlock();
    if (block == nullptr) {
        return kResultSuccess;
    }
    const TInitialisationSemaphoreWait wait;
    if (wait.ProcessEnding()) {
        return kResultNotInitialised;
    }
    if (wait.Obtained()) {
        use(TSystemsInUseBlock(block));
    }
    return kResultSuccess;
}

// One field of the current slot's temperature stability criterion into `out`, inside the
// caller's call frame.
template <typename T>
unsigned int ReadTemperatureCriterion(T* out, T TTemperatureStabilityCriterion::*field) {
    if (out == nullptr) {
        return kResultParameter1Invalid;
    }
    const TTemperatureStabilityCriterion criterion =
        TemperatureStabilityCriterion(CurrentSlotIndex());
    *out = criterion.*field;
    return criterion.result;
}

}  // namespace

unsigned int ovsys_ResetSharedMemory() {
    CountCameraSystemsOnce();
    return WithRegistryBlock([](TSystemsInUseBlock block) { block.Clear(); });
}

unsigned int ovsys_DumpSharedMemory(std::ostream* out) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: out[%p ]\n", static_cast<void*>(out));
        CountCameraSystemsOnce();
        if (call.RequireParameter(1, out != nullptr)) {
            std::string printed;
            call.SetResult(WithRegistryBlock([&](TSystemsInUseBlock block) {
                // The text is read within the block's 484 bytes whether or not it ends in a NUL.
                printed = "Devices = [ " + std::to_string(block.GetLineCount()) + "\nData = [ \"" +
                          block.GetText() + "\" ]\n";
            }));
            *out << printed;
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int ovsys_SetLogSeverity(int32_t severity) {
    if (severity < 0 || severity > kHighestSeverity) {
        return kResultParameter1Invalid;
    }
    OrvelLog::SetMaxSeverity(static_cast<OrvelLog::Severity>(severity));
    return kResultSuccess;
}

unsigned int ovsys_GetFrameTimeStamp(uint32_t* count, uint64_t* stamp, uint32_t frame) {
    return TApiCall::Unlogged(TSlotAccess::user, [&] {
        Micro* micro = CurrentMicro();
        if (CurrentSlotState() == TSlotState::none || micro == nullptr) {
            return kResultNotInitialised;
        }
        if (count == nullptr) {
            return kResultParameter1Invalid;
        }
        if (stamp == nullptr) {
            return kResultParameter2Invalid;
        }
        return TimeStampResult(micro->GetFrameTimeStamp(*count, *stamp, frame));
    });
}

unsigned int ovsys_HasTemperatureSetPoint(int32_t* flag) {
    return TApiCall::Unlogged(TSlotAccess::user, [&] {
        return ReadTemperatureCriterion(flag, &TTemperatureStabilityCriterion::mode);
    });
}

unsigned int ovsys_GetTemperatureTolerance(float* tolerance) {
    return TApiCall::Unlogged(TSlotAccess::user, [&] {
        return ReadTemperatureCriterion(tolerance, &TTemperatureStabilityCriterion::band);
    });
}
