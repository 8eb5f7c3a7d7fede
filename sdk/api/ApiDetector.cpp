// GetDetector, GetBitDepth and SetBitsPerPixel: the detector size and an AD channel's bit depth
// of the current camera, and the pixel depth of a Kolm-XL whose head structure offers several.
// No lock; SetBitsPerPixel sends nothing (the depth reaches the head with the next set-up).
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

// The divider table holds four depth slots for each of the first 16 combined-list entries.
constexpr int32_t kDepthSlots = 4;
constexpr int32_t kDividerEntries = 16;

// The depth slot of 16, 18 or 20 bits, or none.
int32_t DepthSlot(int value) {
    switch (value) {
        case 16:
            return 0;
        case 18:
            return 1;
        case 20:
            return 2;
        default:
            return -1;
    }
}

// True when the selected speed offers the depth of `slot`; an entry beyond the divider table
// offers none.
bool IsDepthOffered(const TAcqData& settings, int32_t slot) {
    const int32_t entry = settings.readout_index;
    if (entry < 0 || entry >= kDividerEntries) {
        return false;
    }
    return settings.mXDigitalPAGDivider[kDepthSlots * entry + slot] != 0;
}

}  // namespace

unsigned int GetDetector(int* xpixels, int* ypixels) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: xpixels[%p ]  ypixels[%p ]\n", static_cast<void*>(xpixels),
                    static_cast<void*>(ypixels));
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(1, xpixels != nullptr) &&
            call.RequireParameter(2, ypixels != nullptr)) {
            *xpixels = CurrentAcqData()->no_horizontal_pixels;
            *ypixels = CurrentAcqData()->no_vertical_pixels;
        }
        return call.Finish("Result: ui ret[ %u ]  xpixels[ %d ]  ypixels[ %d ]\n", call.GetResult(),
                           xpixels != nullptr ? *xpixels : 0, ypixels != nullptr ? *ypixels : 0);
    });
}

unsigned int GetBitDepth(int channel, int* depth) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  depth[%p ]\n", channel, static_cast<void*>(depth));
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(2, depth != nullptr)) {
            const TAcqData& settings = *CurrentAcqData();
            *depth = ReportedBitDepth(settings, channel);
            if (settings.bVexa != 0) {
                call.RequireParameter(1, IsHeldChannel(settings, channel));
            }
        }
        return call.Finish("Result: ui ret[ %u ]  depth[ %d ]\n", call.GetResult(),
                           depth != nullptr ? *depth : 0);
    });
}

unsigned int SetBitsPerPixel(int value) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: value[ %d ]\n", value);
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireSupported(SupportsPixelDepths(*CurrentMicro(), *CurrentAcqData())) &&
            call.RequireNotAcquiring() && call.RequireParameter(1, DepthSlot(value) >= 0) &&
            call.RequireAvailable(IsDepthOffered(*CurrentAcqData(), DepthSlot(value)))) {
            CurrentAcqData()->mBitsPerPixel = value;
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
