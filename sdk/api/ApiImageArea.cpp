// SetImage and SetFullImage: the image read mode's area and binning, checked against the
// detector size, the binning limits and the centred-readout rule, and stored through the head
// controller's area of the port mode in force. Neither takes a lock.
#include <cstdint>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/CentredReadoutArea.h"
#include "api/orvelsdk.h"

namespace {

constexpr int kImageReadMode = 4;
constexpr int kHorizontal = 0;
constexpr int kVertical = 1;

struct TBinningLimits {
    int64_t horizontal = 0;
    int64_t vertical = 0;
    int64_t minimumLength = 1;
};

// The limits through the public queries (each logs its own records; their codes are not used).
TBinningLimits QueryLimits(bool withMinimumLength) {
    int horizontal = 0;
    int minimum = 1;
    int vertical = 0;
    GetMaximumBinning(kImageReadMode, kHorizontal, &horizontal);
    if (withMinimumLength) {
        GetMinimumImageLength(&minimum);
    }
    GetMaximumBinning(kImageReadMode, kVertical, &vertical);
    return {horizontal, vertical, minimum};
}

// Sizes in 64 bits: an end near the ends of the int range must not wrap into a valid width.
uint32_t CheckImageArea(const TAcqData& settings, const TBinningLimits& limits, int64_t hbin,
                        int64_t vbin, int64_t hstart, int64_t hend, int64_t vstart, int64_t vend) {
    const int64_t width = settings.no_horizontal_pixels;
    const int64_t height = settings.no_vertical_pixels;
    if (hbin < 1 || hbin > limits.horizontal) {
        return kResultParameter1Invalid;
    }
    if (vbin < 1 || vbin > limits.vertical) {
        return kResultParameter2Invalid;
    }
    if (hstart < 1 || hstart > width) {
        return kResultParameter3Invalid;
    }
    if ((hend - hstart + 1) / hbin < limits.minimumLength || hend > width) {
        return kResultParameter4Invalid;
    }
    if (vstart < 1 || vstart > height) {
        return kResultParameter5Invalid;
    }
    if (vend < vstart || vend > height) {
        return kResultParameter6Invalid;
    }
    if ((hend - hstart + 1) % hbin != 0) {
        return kResultParameter1Invalid;
    }
    if ((vend - vstart + 1) % vbin != 0) {
        return kResultParameter2Invalid;
    }
    return kResultSuccess;
}

bool IsStoredArea(const TAcqData& settings, int hbin, int vbin, int hstart, int hend, int vstart,
                  int vend) {
    return settings.FullImageVBin == vbin && settings.FullImageHBin == hbin &&
           settings.FullImageVStart == vstart && settings.FullImageHStart == hstart &&
           settings.FullImageVEnd == vend && settings.FullImageHEnd == hend;
}

// SetFullImage reports binning faults only: a start or end fault of the centred rule comes from
// the binning that made the area.
uint32_t FoldIntoBinningCode(uint32_t code) {
    switch (code) {
        case kResultParameter3Invalid:
        case kResultParameter4Invalid:
            return kResultParameter1Invalid;
        case kResultParameter5Invalid:
        case kResultParameter6Invalid:
            return kResultParameter2Invalid;
        default:
            return code;
    }
}

void StoreArea(int hbin, int vbin, int hstart, int hend, int vstart, int vend) {
    CurrentMicro()->SetReadoutArea(hbin, vbin, hstart, hend, vstart, vend);
    MarkCurrentReadoutChanged();
}

}  // namespace

unsigned int SetImage(int hbin, int vbin, int hstart, int hend, int vstart, int vend) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params(
            "Params: hbin[ %d ]  vbin[ %d ]  hstart[ %d ]  hend[ %d ]  vstart[ %d ]  vend[ %d ]\n",
            hbin, vbin, hstart, hend, vstart, vend);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords()) {
            TAcqData& settings = *CurrentAcqData();
            // Cleared before the tests: a refused area still leaves it at 0.
            settings.FullResolution = 0;
            const TBinningLimits limits = QueryLimits(true);
            uint32_t result =
                CheckImageArea(settings, limits, hbin, vbin, hstart, hend, vstart, vend);
            if (result == kResultSuccess) {
                result = CheckCentredReadoutArea(hbin, vbin, hstart, hend, vstart, vend);
            }
            if (result != kResultSuccess) {
                call.Fail(result);
            } else if (!IsStoredArea(settings, hbin, vbin, hstart, hend, vstart, vend)) {
                StoreArea(hbin, vbin, hstart, hend, vstart, vend);
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetFullImage(int hbin, int vbin) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: hbin[ %d ]  vbin[ %d ]\n", hbin, vbin);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords()) {
            TAcqData& settings = *CurrentAcqData();
            settings.FullResolution = 0;
            const TBinningLimits limits = QueryLimits(false);
            if (call.RequireParameter(1, hbin >= 1 && hbin <= limits.horizontal) &&
                call.RequireParameter(2, vbin >= 1 && vbin <= limits.vertical)) {
                // The largest whole number of bins from pixel 1; a detector narrower or lower
                // than one bin has no such area.
                const int hend = settings.no_horizontal_pixels / hbin * hbin;
                const int vend = settings.no_vertical_pixels / vbin * vbin;
                if (call.RequireParameter(1, hend >= 1) && call.RequireParameter(2, vend >= 1)) {
                    const uint32_t centred =
                        FoldIntoBinningCode(CheckCentredReadoutArea(hbin, vbin, 1, hend, 1, vend));
                    if (centred != kResultSuccess) {
                        call.Fail(centred);
                    } else {
                        StoreArea(hbin, vbin, 1, hend, 1, vend);
                    }
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
