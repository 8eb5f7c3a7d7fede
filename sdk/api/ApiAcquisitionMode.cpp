// SetAcquisitionMode: which kind of acquisition the next preparation runs. It only records the
// mode, keeping the frame-transfer variants, the series length of the memory-filling modes and
// the single-frame modes' accumulations and cycle times in step with it. Holds the global SDK
// lock from its acquisition check on, as every settings call does (ApiCall.h): an acquisition
// preparation reads the readout regions it discards.
#include "api/AcquisitionModes.h"
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/HeadImageCapacity.h"
#include "api/orvelsdk.h"

namespace {

using namespace AcquisitionModes;

// The plain mode with frame transfer switched on becomes its frame-transfer variant.
int32_t FrameTransferVariant(int32_t mode, TAcqData& settings) {
    switch (mode) {
        case kSingleScan:
            settings.crop.SetCropModeEnabled(false);
            return mode;
        case kAccumulate:
            settings.TimeScanAcqMode = 0;
            return kFrameTransfer;
        case kKineticSeries:
            settings.TimeScanAcqMode = 1;
            return kFrameTransfer;
        case kMemoryFill:
            return kFrameTransferMemoryFill;
        default:
            return mode;
    }
}

bool IsAcceptedMode(int32_t mode, const TAcqData& settings) {
    return mode >= 0 && mode <= kLastMode && mode != kRefusedMode &&
           !(mode == kVexaRefusedMode && settings.bVexa != 0);
}

void ClearCycleTimes(TAcqData& settings) {
    settings.no_of_accumulations = 1;
    settings.accumulate_cycle_time = 0.0f;
    settings.mUserTimes.Accumulation = 0.0f;
    settings.kinetic_cycle_time = 0.0f;
    settings.mUserTimes.KineticCycle = 0.0f;
}

void RecordAcquisitionMode(TApiCall& call, TAcqData& settings, const Micro& micro, int32_t mode) {
    if (FillsMemory(settings.mode)) {
        settings.number_in_series = settings.mSavedNumberInSeries;
    }
    if (mode == kFrameTransferAlias) {
        mode = kFrameTransfer;
    }
    if (settings.FrameTransferAcqMode == 1) {
        mode = FrameTransferVariant(mode, settings);
    }
    if (mode != settings.mode) {
        if (call.RequireParameter(1, IsAcceptedMode(mode, settings))) {
            settings.mode = static_cast<uint8_t>(mode);
            // The next preparation builds the readout regions again for the new mode.
            settings.sub_images.clear();
            settings.no_subimages = 0;
        }
        MarkCurrentReadoutChanged();
    }
    if (FillsMemory(settings.mode)) {
        settings.mSavedNumberInSeries = settings.number_in_series;
        settings.number_in_series = ImagesInMemory(micro);
        ClearCycleTimes(settings);
    } else if (settings.mode == kSingleFrameSeries) {
        ClearCycleTimes(settings);
    }
}

}  // namespace

unsigned int SetAcquisitionMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords()) {
            RecordAcquisitionMode(call, *CurrentAcqData(), *CurrentMicro(), mode);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
